/*
 * Tells which rendering choices matter for a layout, and maps colour filter orders to and from
 * their names and to the order seen from a shifted origin, all through one constant table.
 */
#include <mmutils/dump/Rendering.h>

#include <strings.h>

#include <algorithm>

#include "Planar.h"
#include "Sensor.h"

namespace mmutils::dump {
namespace {

constexpr uint8_t kRed = 0;
constexpr uint8_t kGreen = 1;
constexpr uint8_t kBlue = 2;

// Colours run row by row through the 2x2 tile: top left, top right, bottom left, bottom right;
// bayerOrderAt's indexing relies on this.
constexpr BayerOrderName kBayerOrders[] = {
    {.order = BayerOrder::kRggb, .name = "RGGB", .colours = {kRed, kGreen, kGreen, kBlue}},
    {.order = BayerOrder::kBggr, .name = "BGGR", .colours = {kBlue, kGreen, kGreen, kRed}},
    {.order = BayerOrder::kGrbg, .name = "GRBG", .colours = {kGreen, kRed, kBlue, kGreen}},
    {.order = BayerOrder::kGbrg, .name = "GBRG", .colours = {kGreen, kBlue, kRed, kGreen}},
};

const BayerOrderName* gFind(BayerOrder order) {
    for (const BayerOrderName& row : kBayerOrders) {
        if (row.order == order)
            return &row;
    }
    return nullptr;
}

}  // namespace

RenderingUse renderingUse(const Layout& layout) {
    const PlanarPicture shape = planarShape(layout);
    return {
        .range = shape.count != 0, .matrix = shape.count == 3, .bayer = hasSensorSamples(layout)};
}

std::span<const BayerOrderName> bayerOrderNames() {
    return kBayerOrders;
}

BayerOrder bayerOrderNamed(std::string_view name) {
    for (const BayerOrderName& row : kBayerOrders) {
        // The length is checked first, as a string_view need not end in a null and strncasecmp may
        // read four characters.
        if (name.size() == 4 && strncasecmp(row.name, name.data(), 4) == 0)
            return row.order;
    }
    return BayerOrder::kNone;
}

const char* bayerOrderName(BayerOrder order) {
    const BayerOrderName* row = gFind(order);
    return row != nullptr ? row->name : "";
}

BayerOrder bayerOrderAt(BayerOrder order, uint32_t left, uint32_t top) {
    const BayerOrderName* row = gFind(order);
    if (row == nullptr)
        return order;
    uint8_t seen[4];
    // Only the parity of left and top counts. RGGB with left 1 and top 0 reads entries 1, 0, 3, 2:
    // green, red, blue, green, which is GRBG.
    for (uint32_t i = 0; i < 4; ++i)
        seen[i] = row->colours[(((i >> 1) + top) & 1) * 2 + ((i + left) & 1)];
    for (const BayerOrderName& other : kBayerOrders) {
        if (std::equal(seen, seen + 4, other.colours))
            return other.order;
    }
    return order;
}

}  // namespace mmutils::dump
