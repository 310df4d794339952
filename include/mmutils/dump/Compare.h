/*
 * Two dumps compared sample by sample, whatever their layouts: each buffer's picture is read as
 * its components (Y, Cb and Cr; R, G, B and A; a sensor's samples), each a plane of its own at
 * its sampling, so that an NV21 dump of one allocator's padding and a YV12 dump of another's
 * compare as the 4:2:0 pictures they hold. Per frame and per component: the PSNR, the largest
 * difference, how many samples differ past a tolerance and the first that does; and, when asked,
 * a picture of where they differ.
 */
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <mmutils/dump/Dump.h>
#include <mmutils/dump/Error.h>
#include <mmutils/dump/Formats.h>
#include <mmutils/dump/Frames.h>
#include <mmutils/dump/Layout.h>

#pragma GCC visibility push(default)

namespace mmutils::dump {

// One component of a layout's picture, as its format's facts sample it.
struct ComponentShape {
    Component component = Component::kNone;
    uint64_t width = 0;  // samples
    uint64_t height = 0;
    uint32_t bitsPerSample = 8;  // of its value, whatever word or packing holds it
};

// A layout's components in the order of Component (Y, Cb, Cr, R, G, B, A, RAW): what its
// pictures are made of, whichever planes hold them. Two layouts with the same components, of the
// same sampling and bits, are of one family: their pictures compare sample by sample, each
// sample its value (P010's shifted down, RAW10's unpacked). Empty without picture facts.
std::vector<ComponentShape> componentShapes(const Layout& layout);

// A component's name, as componentsText names it in a plane: "Y", "Cb", "RAW".
std::string componentName(Component component);

// The family in words: "8-bit Y; Cb and Cr at half the width and height".
std::string familyText(const Layout& layout);

// kBadInput, one line, when the pictures of two layouts cannot be compared sample by sample: a
// layout without picture facts, pictures of two sizes, or two families.
Error checkComparable(const Layout& a, const Layout& b);

// A sample where the dumps differ: its place in its component's plane, and its value in each.
struct SampleDifference {
    uint64_t x = 0;
    uint64_t y = 0;
    uint32_t a = 0;
    uint32_t b = 0;
};

// What one component's samples of one frame (or of every frame, summed) show.
struct ComponentDifference {
    uint64_t samples = 0;
    // A double: summed over many frames of 16-bit samples the squares outgrow 64 bits.
    double squaredErrorSum = 0;
    uint32_t largest = 0;    // the largest absolute difference
    uint64_t differing = 0;  // samples whose difference is past the tolerance
    // The first of those, row by row from the top; frame says which frame in a sum.
    std::optional<SampleDifference> first = {};
    uint64_t firstFrame = 0;

    double meanSquaredError() const;
};

// 10 log10(peak² / mse), peak the largest value of bits: infinity for an mse of 0.
double psnr(double meanSquaredError, uint32_t bits);

struct FrameDifference {
    std::vector<ComponentDifference> components = {};  // as componentShapes orders them
    // Every component's squared errors over every component's samples: the frame's PSNR.
    double meanSquaredError() const;
};

// The first sample past the tolerance: of the first frame that has one, in the first component
// (as componentShapes orders them) that has one there.
struct FirstDifference {
    uint64_t frame = 0;
    size_t component = 0;
    SampleDifference sample;
};

struct Comparison {
    std::vector<ComponentShape> components = {};
    uint32_t tolerance = 0;
    uint64_t framesA = 0;  // each dump's frames
    uint64_t framesB = 0;
    std::vector<FrameDifference> frames = {};  // those both dumps have, compared
    // Per component over the frames compared: the sums, the largest, the first past the
    // tolerance. Every frame has as many samples, so their mean squared error is the mean of the
    // frames'.
    std::vector<ComponentDifference> totals = {};
    double meanSquaredError() const;  // of every component over every frame
    std::optional<FirstDifference> first = {};

    // No sample past the tolerance, and as many frames in each.
    bool equal() const;
};

// Every frame both dumps have, each a buffer of its layout (the sources' layouts must pass
// checkComparable), compared; the dump with more frames is read to its end, for its count. When
// diffPath is not empty, a picture of where each frame differs is written there through the
// output kind kPng (one file per frame: a name with the frame's number for several), as
// writeFrames writes it, whole or not at all: 8-bit grey at the picture's size, each pixel
// black where no component differs past the tolerance at it, else 64 + 191 d / D, d the largest
// difference of its components there and D the frame's largest, so that a difference of one step
// shows as a quarter of white, and the largest as white. The picture may be none of run.inputs
// (kSameFile), which names the files the sources read (the sources do not say which they are)
// and any other the caller reads, such as a layout's; run.frameDone is called after each frame
// compared; run.threadCount compresses the pictures as it does writeFrames's. kBadInput when the
// layouts cannot be compared; an error of a source (kCannotRead, kBadInput) with *pAbout 0 or 1 for
// which, or of the picture (kCannotWrite, kSameFile, kNotWritten) with *pAbout 2.
Error compareDumps(const Layout& a, FrameSource* pA, const Layout& b, FrameSource* pB,
                   uint32_t tolerance, const std::string& diffPath, const RunOptions& run,
                   Comparison* pComparison, size_t* pAbout);

// The comparison as one JSON document: "a" and "b" (name, format, formatName, width, height,
// frames), "family", "tolerance", "equal", "framesCompared", "components" (per component over the
// frames: name, bitsPerSample, psnr, meanSquaredError, largestDifference, differingSamples,
// samples, firstDifference {frame, x, y, a, b}), "psnr", "frames" (per frame: frame, psnr,
// components as above without frame), and "firstDifference" {frame, component, x, y, a, b}.
// An infinite PSNR is null.
std::string comparisonJson(const Comparison& comparison, const Layout& a, std::string_view nameA,
                           const Layout& b, std::string_view nameB);

}  // namespace mmutils::dump

#pragma GCC visibility pop
