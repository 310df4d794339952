/* Host stand-in for libui's Rect: a rectangle of pixels, right and bottom exclusive. */
#pragma once

#include <stdint.h>

// As on the platform, whose code leans on the log macros this header brings.
#include <log/log.h>
#include <utils/Log.h>

namespace android {

class Rect {
  public:
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    Rect() = default;
    Rect(int32_t w, int32_t h) : right(w), bottom(h) {}
    Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return width() <= 0 || height() <= 0; }
    bool isValid() const { return width() >= 0 && height() >= 0; }
};

}  // namespace android
