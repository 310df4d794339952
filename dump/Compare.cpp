#include <mmutils/dump/Compare.h>

#include <system/graphics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include <mmutils/dump/Dump.h>

#include "JsonDocument.h"
#include "Planar.h"

namespace mmutils::dump {
namespace {

// Where one component's samples lie in a buffer: in which plane, and for each of the component's
// samples in a group, how far into the group; for packed samples, where their low bits are.
struct ComponentPlace {
    ComponentShape shape;
    const Plane* plane = nullptr;
    uint64_t groupBytes = 0;
    uint32_t bytesPerSample = 1;
    uint32_t shiftBits = 0;      // below the sample's bits in its word
    uint32_t packedLowBits = 0;  // 0: not packed
    uint64_t perGroup = 0;       // how many of a group's samples are of this component
    uint64_t positionsInBytes[kMaxGroupSamples] = {};  // a packed sample's high bits
    uint64_t lowBitsInBytes[kMaxGroupSamples] = {};    // the byte of a packed sample's low bits
    uint32_t lowBitsShift[kMaxGroupSamples] = {};      // and where in it they start
    uint32_t horizontalDivisor = 1;                    // pixels a sample covers across and down
    uint32_t verticalDivisor = 1;
};

// Every component of a layout's picture and where it lies, in the order of Component; empty
// when a component is in two planes or its samples do not split a group's pixels evenly.
std::vector<ComponentPlace> gPlaces(const Layout& layout) {
    if (!layout.hasPicture())
        return {};
    std::vector<ComponentPlace> places;
    for (const Plane& plane : layout.planes) {
        const PlaneFacts& facts = *plane.facts;
        for (size_t i = 0; i < sampleCount(facts); ++i) {
            const Component component = facts.samples[i];
            auto place = std::find_if(places.begin(), places.end(), [&](const ComponentPlace& p) {
                return p.shape.component == component;
            });
            if (place == places.end()) {
                place = places.insert(places.end(), ComponentPlace{});
                place->shape = {.component = component, .bitsPerSample = facts.bitsPerSample};
                place->plane = &plane;
                place->groupBytes = groupBytes(facts);
                place->bytesPerSample = facts.bytesPerSample;
                place->shiftBits = facts.shiftBits;
                place->packedLowBits = facts.packedLowBits;
            } else if (place->plane != &plane) {
                return {};
            }
            const uint64_t k = place->perGroup++;
            place->positionsInBytes[k] = i * facts.bytesPerSample;
            const uint64_t lowBit = uint64_t{facts.packedLowBits} * i;
            place->lowBitsInBytes[k] = sampleCount(facts) * facts.bytesPerSample + lowBit / 8;
            place->lowBitsShift[k] = static_cast<uint32_t>(lowBit % 8);
        }
    }
    for (ComponentPlace& place : places) {
        const PlaneFacts& facts = *place.plane->facts;
        if (facts.horizontalDivisor % place.perGroup != 0)
            return {};
        place.horizontalDivisor = static_cast<uint32_t>(facts.horizontalDivisor / place.perGroup);
        place.verticalDivisor = facts.verticalDivisor;
        place.shape.width = divideRoundingUp(layout.width, place.horizontalDivisor);
        place.shape.height = divideRoundingUp(layout.height, place.verticalDivisor);
    }
    std::sort(places.begin(), places.end(), [](const ComponentPlace& a, const ComponentPlace& b) {
        return a.shape.component < b.shape.component;
    });
    return places;
}

// Samples compare as the numbers they are, whatever their words or packing: P010's 10 bits as a
// packed 10-bit sensor sample's would.
bool gSameShape(const ComponentShape& a, const ComponentShape& b) {
    return a.component == b.component && a.width == b.width && a.height == b.height &&
           a.bitsPerSample == b.bitsPerSample;
}

std::string gDivisorText(uint32_t divisor) {
    return divisor == 2 ? "half" : divisor == 4 ? "a quarter of" : "1/" + std::to_string(divisor);
}

// "Cb and Cr", "R, G, B and A".
std::string gJoined(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// A word of kBytes bytes, little-endian.
template <uint32_t kBytes>
uint32_t gWord(const uint8_t* at) {
    if constexpr (kBytes == 1)
        return at[0];
    else
        return at[0] | uint32_t{at[1]} << 8;
}

// The samples of one component of one layout, a row at a time.
class SampleReader {
  public:
    SampleReader(const ComponentPlace& place) : mPlace(place) {
        for (uint64_t x = 0; x < place.shape.width; ++x) {
            const uint64_t group = x / place.perGroup * place.groupBytes;
            mOffsets.push_back(group + place.positionsInBytes[x % place.perGroup]);
            mLowOffsets.push_back(group + place.lowBitsInBytes[x % place.perGroup]);
        }
        bool sideBySide = place.packedLowBits == 0 && place.shiftBits == 0;
        for (uint64_t x = 0; x < mOffsets.size(); ++x)
            sideBySide = sideBySide && mOffsets[x] == mOffsets[0] + x * place.bytesPerSample;
        mSideBySideBytes = sideBySide ? place.bytesPerSample : 0;
    }

    const uint8_t* row(const uint8_t* buffer, uint64_t y) const {
        return buffer + mPlace.plane->offsetInBytes + y * mPlace.plane->rowStrideInBytes;
    }

    // Each sample's bytes a word of their own, one after another from the row's first: its bytes
    // per sample; 0 for samples shifted, packed or apart.
    uint32_t sideBySideBytes() const { return mSideBySideBytes; }
    const uint8_t* first(const uint8_t* row) const { return row + mOffsets[0]; }

    // Sample x of a row: its word shifted down, or a packed sample's high bits and low bits.
    uint32_t at(const uint8_t* row, uint64_t x) const {
        const uint32_t word =
            mPlace.bytesPerSample == 1 ? gWord<1>(row + mOffsets[x]) : gWord<2>(row + mOffsets[x]);
        if (mPlace.packedLowBits == 0)
            return word >> mPlace.shiftBits;
        const uint32_t low = row[mLowOffsets[x]] >> mPlace.lowBitsShift[x % mPlace.perGroup];
        return word << mPlace.packedLowBits | (low & ((1u << mPlace.packedLowBits) - 1));
    }

  private:
    const ComponentPlace& mPlace;
    std::vector<uint64_t> mOffsets;     // of each sample's word in a row
    std::vector<uint64_t> mLowOffsets;  // of each packed sample's low bits
    uint32_t mSideBySideBytes = 0;
};

// One component of one frame of each dump, compared. largestAt, when not null, holds per pixel
// of the picture the largest difference of any component there.
class ComponentComparer {
  public:
    ComponentComparer(const ComponentPlace& a, const ComponentPlace& b, uint32_t tolerance)
        : mA(a), mReaderA(a), mReaderB(b), mTolerance(tolerance) {}

    ComponentDifference compare(const uint8_t* bufferA, const uint8_t* bufferB, int32_t width,
                                std::vector<uint32_t>* pLargestAt) {
        const uint32_t bytes = mReaderA.sideBySideBytes();
        const auto rows = [&](uint64_t y) {
            return std::pair(mReaderA.row(bufferA, y), mReaderB.row(bufferB, y));
        };
        // Samples side by side in both are read where they are.
        if (bytes != 0 && bytes == mReaderB.sideBySideBytes()) {
            const auto sideBySide = [&]<uint32_t kBytes>(std::integral_constant<uint32_t, kBytes>) {
                return compareRows(
                    rows,
                    [&](const auto& pair, uint64_t x) {
                        return std::pair(gWord<kBytes>(mReaderA.first(pair.first) + x * kBytes),
                                         gWord<kBytes>(mReaderB.first(pair.second) + x * kBytes));
                    },
                    width, pLargestAt);
            };
            return bytes == 1 ? sideBySide(std::integral_constant<uint32_t, 1>{})
                              : sideBySide(std::integral_constant<uint32_t, 2>{});
        }
        // Any others a row at a time into words of their own.
        mValuesA.resize(mA.shape.width);
        mValuesB.resize(mA.shape.width);
        const auto read = [&](uint64_t y) {
            const auto [rowA, rowB] = rows(y);
            for (uint64_t x = 0; x < mA.shape.width; ++x) {
                mValuesA[x] = mReaderA.at(rowA, x);
                mValuesB[x] = mReaderB.at(rowB, x);
            }
            return 0;
        };
        return compareRows(
            read, [&](int, uint64_t x) { return std::pair(mValuesA[x], mValuesB[x]); }, width,
            pLargestAt);
    }

  private:
    // Two passes over a row: its sums without a branch, which the compiler vectorizes where the
    // samples lie side by side, and only in a row that has samples past the tolerance, where they
    // are. One pass with the branches in it, the samples read through the table of offsets, took
    // twice FFmpeg's psnr filter's time on the same frames (scripts/bench.sh). row(y) gives what
    // values(it, x) reads sample x of both dumps from.
    template <typename Row, typename Values>
    ComponentDifference compareRows(const Row& row, const Values& values, int32_t width,
                                    std::vector<uint32_t>* pLargestAt) const {
        const ComponentShape& shape = mA.shape;
        ComponentDifference difference = {.samples = shape.width * shape.height};
        for (uint64_t y = 0; y < shape.height; ++y) {
            const auto at = row(y);
            uint64_t squares = 0;
            uint32_t largest = 0;
            uint64_t differing = 0;
            for (uint64_t x = 0; x < shape.width; ++x) {
                const auto [a, b] = values(at, x);
                const uint32_t d = a > b ? a - b : b - a;
                squares += uint64_t{d} * d;
                largest = std::max(largest, d);
                differing += d > mTolerance;
            }
            difference.squaredErrorSum += static_cast<double>(squares);
            difference.largest = std::max(difference.largest, largest);
            difference.differing += differing;
            if (differing == 0 || (difference.first && pLargestAt == nullptr))
                continue;
            for (uint64_t x = 0; x < shape.width; ++x) {
                const auto [a, b] = values(at, x);
                const uint32_t d = a > b ? a - b : b - a;
                if (d <= mTolerance)
                    continue;
                if (!difference.first)
                    difference.first = SampleDifference{.x = x, .y = y, .a = a, .b = b};
                if (pLargestAt == nullptr)
                    break;
                mark(x, y, d, width, pLargestAt);
            }
        }
        return difference;
    }

    // The pixels a sample covers.
    void mark(uint64_t x, uint64_t y, uint32_t d, int32_t width,
              std::vector<uint32_t>* pLargestAt) const {
        const uint64_t pictureWidth = static_cast<uint64_t>(width);
        const uint64_t pictureHeight = pLargestAt->size() / pictureWidth;
        const uint64_t left = x * mA.horizontalDivisor;
        const uint64_t top = y * mA.verticalDivisor;
        for (uint64_t row = top; row < std::min(top + mA.verticalDivisor, pictureHeight); ++row) {
            for (uint64_t column = left;
                 column < std::min(left + mA.horizontalDivisor, pictureWidth); ++column) {
                uint32_t& at = (*pLargestAt)[row * pictureWidth + column];
                at = std::max(at, d);
            }
        }
    }

    const ComponentPlace& mA;
    SampleReader mReaderA;
    SampleReader mReaderB;
    uint32_t mTolerance;
    std::vector<uint32_t> mValuesA;  // a row's, where they are read into words
    std::vector<uint32_t> mValuesB;
};

// The frames of two dumps compared one pair at a time; as a source of frames, the picture of
// where each pair differs.
class FrameComparer : public FrameSource {
  public:
    FrameComparer(const Layout& a, FrameSource* pA, const Layout& b, FrameSource* pB,
                  uint32_t tolerance, bool picture, Comparison* pComparison)
        : mPlacesA(gPlaces(a)),
          mPlacesB(gPlaces(b)),
          mWidth(a.width),
          mSources{pA, pB},
          mPicture(picture),
          mComparison(*pComparison) {
        for (size_t i = 0; i < mPlacesA.size(); ++i)
            mComparers.emplace_back(mPlacesA[i], mPlacesB[i], tolerance);
        if (picture)
            mLargestAt.resize(static_cast<uint64_t>(a.width) * static_cast<uint64_t>(a.height));
    }

    uint64_t frameCount() const override {
        return std::min(mSources[0]->frameCount(), mSources[1]->frameCount());
    }

    NextFrame next(const uint8_t** ppFrame, Error* pError) override {
        const uint8_t* buffers[2] = {};
        for (size_t i = 0; i < 2; ++i) {
            const NextFrame next = mSources[i]->next(&buffers[i], pError);
            if (next == NextFrame::kError) {
                mFailed = i;
                return next;
            }
            if (next == NextFrame::kEnd)
                return end(i, pError);
        }
        FrameDifference frame;
        if (mPicture)
            std::fill(mLargestAt.begin(), mLargestAt.end(), 0);
        for (ComponentComparer& comparer : mComparers)
            frame.components.push_back(
                comparer.compare(buffers[0], buffers[1], mWidth, mPicture ? &mLargestAt : nullptr));
        mComparison.frames.push_back(std::move(frame));
        if (!mPicture)
            return NextFrame::kFrame;
        paint();
        *ppFrame = mPainted.data();
        return NextFrame::kFrame;
    }

    NextFrame nextInto(uint8_t* pFrame, Error* pError) override {
        const uint8_t* painted = nullptr;
        const NextFrame found = next(&painted, pError);
        if (found == NextFrame::kFrame && mPicture)
            std::copy(mPainted.begin(), mPainted.end(), pFrame);
        return found;
    }

    // Which source failed, when one did.
    size_t failed() const { return mFailed; }

  private:
    // One source has ended: the other is counted to its end, read only where its count is not
    // known. When the second ended, the first has given one frame more already.
    NextFrame end(size_t ended, Error* pError) {
        const size_t other = 1 - ended;
        uint64_t counts[2] = {mComparison.frames.size(), mComparison.frames.size()};
        counts[other] += ended == 1;
        if (mSources[other]->frameCount() != 0) {
            counts[other] = mSources[other]->frameCount();
        } else {
            for (;;) {
                const uint8_t* unused = nullptr;
                const NextFrame next = mSources[other]->next(&unused, pError);
                if (next == NextFrame::kError) {
                    mFailed = other;
                    return next;
                }
                if (next == NextFrame::kEnd)
                    break;
                ++counts[other];
            }
        }
        mComparison.framesA = counts[0];
        mComparison.framesB = counts[1];
        return NextFrame::kEnd;
    }

    void paint() {
        const uint32_t largest = *std::max_element(mLargestAt.begin(), mLargestAt.end());
        mPainted.resize(mLargestAt.size());
        for (size_t i = 0; i < mLargestAt.size(); ++i) {
            const uint64_t d = mLargestAt[i];
            mPainted[i] = d == 0 ? 0 : static_cast<uint8_t>(64 + 191 * d / largest);
        }
    }

    std::vector<ComponentPlace> mPlacesA;
    std::vector<ComponentPlace> mPlacesB;
    std::vector<ComponentComparer> mComparers;
    int32_t mWidth;
    FrameSource* mSources[2];
    bool mPicture;
    Comparison& mComparison;
    std::vector<uint32_t> mLargestAt;
    std::vector<uint8_t> mPainted;
    size_t mFailed = 0;
};

// The picture of where frames differ: grey, a byte a pixel.
Layout gPictureLayout(const Layout& like) {
    Layout layout;
    layout.format = HAL_PIXEL_FORMAT_Y8;
    layout.formatName = "Y8";
    layout.width = like.width;
    layout.height = like.height;
    const uint64_t width = static_cast<uint64_t>(like.width);
    layout.planes = {{.offsetInBytes = 0,
                      .sizeInBytes = width * static_cast<uint64_t>(like.height),
                      .rowStrideInBytes = width}};
    layout.bufferSizeInBytes = layout.planes[0].sizeInBytes;
    applyFacts(&layout);
    return layout;
}

// The totals over the frames, and the first sample past the tolerance: of the first frame that
// has one, in its first component that has one.
void gSum(Comparison* pComparison) {
    Comparison& comparison = *pComparison;
    comparison.totals.assign(comparison.components.size(), {});
    for (size_t f = 0; f < comparison.frames.size(); ++f) {
        for (size_t c = 0; c < comparison.components.size(); ++c) {
            const ComponentDifference& frame = comparison.frames[f].components[c];
            ComponentDifference& total = comparison.totals[c];
            total.samples += frame.samples;
            total.squaredErrorSum += frame.squaredErrorSum;
            total.largest = std::max(total.largest, frame.largest);
            if (total.differing == 0 && frame.differing != 0) {
                total.first = frame.first;
                total.firstFrame = f;
            }
            if (!comparison.first && frame.first)
                comparison.first = {.frame = f, .component = c, .sample = *frame.first};
            total.differing += frame.differing;
        }
    }
}

Json::Value gDumpJson(const Layout& layout, std::string_view name, uint64_t frames) {
    Json::Value out(Json::objectValue);
    out["name"] = std::string(name);
    out["format"] = layout.format;
    out["formatName"] = layout.formatName;
    out["width"] = layout.width;
    out["height"] = layout.height;
    out["frames"] = Json::UInt64{frames};
    return out;
}

Json::Value gPsnrJson(double meanSquaredError, uint32_t bits) {
    const double value = psnr(meanSquaredError, bits);
    return std::isinf(value) ? Json::Value() : Json::Value(value);
}

Json::Value gSampleJson(const SampleDifference& sample) {
    Json::Value out(Json::objectValue);
    out["x"] = Json::UInt64{sample.x};
    out["y"] = Json::UInt64{sample.y};
    out["a"] = sample.a;
    out["b"] = sample.b;
    return out;
}

Json::Value gComponentJson(const ComponentShape& shape, const ComponentDifference& difference,
                           bool withFrame) {
    Json::Value out(Json::objectValue);
    out["name"] = componentName(shape.component);
    out["bitsPerSample"] = shape.bitsPerSample;
    out["psnr"] = gPsnrJson(difference.meanSquaredError(), shape.bitsPerSample);
    out["meanSquaredError"] = difference.meanSquaredError();
    out["largestDifference"] = difference.largest;
    out["differingSamples"] = Json::UInt64{difference.differing};
    out["samples"] = Json::UInt64{difference.samples};
    if (difference.first) {
        Json::Value& first = out["firstDifference"] = gSampleJson(*difference.first);
        if (withFrame)
            first["frame"] = Json::UInt64{difference.firstFrame};
    }
    return out;
}

}  // namespace

std::vector<ComponentShape> componentShapes(const Layout& layout) {
    std::vector<ComponentShape> shapes;
    for (const ComponentPlace& place : gPlaces(layout))
        shapes.push_back(place.shape);
    return shapes;
}

std::string componentName(Component component) {
    PlaneFacts facts = {.samples = {component}};
    const std::string name = componentsText(facts);
    // A sensor sample is named by its bits in a plane; as a component, by what it is.
    return component == Component::kRaw ? "RAW" : name;
}

std::string familyText(const Layout& layout) {
    const std::vector<ComponentPlace> places = gPlaces(layout);
    if (places.empty())
        return "no picture facts";
    // The components by how far they are subsampled, the full ones first.
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<std::string>>> groups;
    for (const ComponentPlace& place : places) {
        const std::pair<uint32_t, uint32_t> divisors = {place.horizontalDivisor,
                                                        place.verticalDivisor};
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& g) { return g.first == divisors; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {divisors, {}});
        group->second.push_back(componentName(place.shape.component));
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.first.first * a.first.second < b.first.first * b.first.second;
    });
    std::string text = std::to_string(places[0].shape.bitsPerSample) + "-bit ";
    for (size_t i = 0; i < groups.size(); ++i) {
        const auto [horizontal, vertical] = groups[i].first;
        text += (i == 0 ? "" : "; ") + gJoined(groups[i].second);
        if (horizontal != 1 && horizontal == vertical)
            text += " at " + gDivisorText(horizontal) + " the width and height";
        else if (horizontal != 1 || vertical != 1)
            text += " at " + (horizontal != 1 ? gDivisorText(horizontal) + " the width" : "") +
                    (horizontal != 1 && vertical != 1 ? " and " : "") +
                    (vertical != 1 ? gDivisorText(vertical) + " the height" : "");
    }
    return text;
}

Error checkComparable(const Layout& a, const Layout& b) {
    for (const Layout* layout : {&a, &b}) {
        if (componentShapes(*layout).empty())
            return Error::of(
                ErrorKind::kBadInput,
                formatText(*layout) + " has no picture facts: its samples cannot be compared");
    }
    const auto size = [](const Layout& layout) {
        return std::to_string(layout.width) + "x" + std::to_string(layout.height);
    };
    if (a.width != b.width || a.height != b.height)
        return Error::of(ErrorKind::kBadInput,
                         "the pictures are " + size(a) + " and " + size(b) +
                             ": only pictures of one size compare sample by sample");
    const std::vector<ComponentShape> shapesA = componentShapes(a);
    const std::vector<ComponentShape> shapesB = componentShapes(b);
    if (!std::equal(shapesA.begin(), shapesA.end(), shapesB.begin(), shapesB.end(), gSameShape))
        return Error::of(ErrorKind::kBadInput, formatText(a) + " (" + familyText(a) + ") and " +
                                                   formatText(b) + " (" + familyText(b) +
                                                   ") are not one family of pictures");
    return {};
}

double ComponentDifference::meanSquaredError() const {
    return samples != 0 ? squaredErrorSum / static_cast<double>(samples) : 0;
}

double psnr(double meanSquaredError, uint32_t bits) {
    if (meanSquaredError == 0)
        return std::numeric_limits<double>::infinity();
    const double peak = std::ldexp(1.0, static_cast<int>(bits)) - 1;
    return 10 * std::log10(peak * peak / meanSquaredError);
}

double FrameDifference::meanSquaredError() const {
    double squares = 0;
    uint64_t samples = 0;
    for (const ComponentDifference& component : components) {
        squares += component.squaredErrorSum;
        samples += component.samples;
    }
    return samples != 0 ? squares / static_cast<double>(samples) : 0;
}

double Comparison::meanSquaredError() const {
    return FrameDifference{.components = totals}.meanSquaredError();
}

bool Comparison::equal() const {
    return framesA == framesB && std::all_of(totals.begin(), totals.end(), [](const auto& total) {
               return total.differing == 0;
           });
}

Error compareDumps(const Layout& a, FrameSource* pA, const Layout& b, FrameSource* pB,
                   uint32_t tolerance, const std::string& diffPath, const RunOptions& run,
                   Comparison* pComparison, size_t* pAbout) {
    *pAbout = 0;
    if (Error error = checkComparable(a, b); !error.ok())
        return error;
    Comparison comparison = {.components = componentShapes(a), .tolerance = tolerance};
    FrameComparer comparer(a, pA, b, pB, tolerance, !diffPath.empty(), &comparison);
    Error error;
    if (diffPath.empty()) {
        const uint8_t* unused = nullptr;
        NextFrame next = NextFrame::kFrame;
        while ((next = comparer.next(&unused, &error)) == NextFrame::kFrame) {
            if (run.frameDone)
                run.frameDone();
        }
    } else {
        const Layout picture = gPictureLayout(a);
        const Output output = {.kind = OutputKind::kPng, .path = diffPath};
        size_t about = 0;
        error = writeFrames(picture, &comparer, {&output, 1}, run, &about);
        if (!error.ok() && about == 0) {
            *pAbout = 2;
            return error;
        }
    }
    if (!error.ok()) {
        *pAbout = comparer.failed();
        return error;
    }
    gSum(&comparison);
    *pComparison = std::move(comparison);
    return {};
}

std::string comparisonJson(const Comparison& comparison, const Layout& a, std::string_view nameA,
                           const Layout& b, std::string_view nameB) {
    Json::Value root(Json::objectValue);
    root["a"] = gDumpJson(a, nameA, comparison.framesA);
    root["b"] = gDumpJson(b, nameB, comparison.framesB);
    root["family"] = familyText(a);
    root["tolerance"] = comparison.tolerance;
    root["equal"] = comparison.equal();
    root["framesCompared"] = Json::UInt64{comparison.frames.size()};
    const uint32_t bits =
        comparison.components.empty() ? 8 : comparison.components[0].bitsPerSample;
    root["psnr"] = gPsnrJson(comparison.meanSquaredError(), bits);
    Json::Value& components = root["components"] = Json::Value(Json::arrayValue);
    for (size_t c = 0; c < comparison.totals.size(); ++c)
        components.append(gComponentJson(comparison.components[c], comparison.totals[c], true));
    if (comparison.first) {
        Json::Value& first = root["firstDifference"] = gSampleJson(comparison.first->sample);
        first["frame"] = Json::UInt64{comparison.first->frame};
        first["component"] =
            componentName(comparison.components[comparison.first->component].component);
    }
    Json::Value& frames = root["frames"] = Json::Value(Json::arrayValue);
    for (size_t f = 0; f < comparison.frames.size(); ++f) {
        const FrameDifference& frame = comparison.frames[f];
        Json::Value out(Json::objectValue);
        out["frame"] = Json::UInt64{f};
        out["psnr"] = gPsnrJson(frame.meanSquaredError(), bits);
        Json::Value& parts = out["components"] = Json::Value(Json::arrayValue);
        for (size_t c = 0; c < frame.components.size(); ++c)
            parts.append(gComponentJson(comparison.components[c], frame.components[c], false));
        frames.append(out);
    }
    return jsonDocument(root);
}

}  // namespace mmutils::dump
