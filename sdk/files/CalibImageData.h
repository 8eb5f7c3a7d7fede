// The calibration record of a saved image, as far as the head configuration sets it: the
// class-wide pixel size that every new record takes as its last two calibration values. The
// image file model grows this class.
#pragma once

class TCalibImageData {
public:
    static constexpr float kInitialHeadDefault = 2.7e-5f;

    struct THeadDefaults {
        float pixelWidth = kInitialHeadDefault;
        float pixelHeight = kInitialHeadDefault;
    };

    // Stores the head's pixel width and height as the defaults of every record made from now
    // on. Safe from any thread.
    static void SetHeadDefaults(float pixelWidth, float pixelHeight);
    // The defaults a new record copies (both 2.7e-5 until a head set them).
    static THeadDefaults GetHeadDefaults();
};
