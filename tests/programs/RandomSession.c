/* A user's session on every camera of the simulation description the environment names: many
   acquisitions one after another, with the settings drawn at random between them from what the
   camera lists: read mode (full vertical binning or image), image area and binning, acquisition
   mode (single scan, accumulate, kinetic series), frame transfer, AD channel, output amplifier,
   horizontal and vertical shift speed, pre-amp gain, EM gain, exposure time, accumulations and
   series length. An image area the camera refuses is drawn again. Each setter must answer 20002,
   the camera must report at least the exposure asked, and each acquisition must end idle with
   exactly the values its settings imply and the levels they imply (ProgramChecks.h), against a
   single unbinned scan at the same readout settings taken after it; on a lit description that
   scan must hold the description's light for the exposure reported, multiplied by the EM gain,
   and a higher EM gain must multiply more. Prints a table draw -> settings -> result.

       RandomSession <folder of detector.ini> [bias=<counts>|bias=blank]
                     [light=<electrons per second>] [electrons=<electrons per count>]
                     [seed=<seed>] [draws=<acquisitions per camera>]

   The figures are the simulation description's (see AcquisitionMatrix.c). The environment
   variable ORVEL_RANDOM_SESSION_SEED, where set, takes the place of the seed argument; a run
   prints its seed, and the same seed draws the same session on the same cameras.

   Exits 0 when every acquisition passed. */
#include "ProgramChecks.h"

enum { kSingleScan = 1, kAccumulate = 2, kKineticSeries = 3 };
enum { kFullVerticalBinning = 0, kImage = 4 };
enum { kFrameTransferCapability = 0x10, kImageReadCapability = 0x02, kFvbReadCapability = 0x01 };
enum { kEmAmplifier = 0 };
enum {
    kLargestExtent = 64,  /* sensor columns and rows of a drawn area, at most */
    kMostImages = 4,      /* series length */
    kMostFrames = 4,      /* accumulations */
    kMostAreaDraws = 100, /* draws of an area the camera refuses, at most */
    kMostGainDraws = 64,  /* EM gain draws remembered for the gain check */
    kMostOutputs = 16     /* channel and amplifier pairs */
};

/* A small generator of its own, so that a seed draws the same session everywhere. */
typedef struct Random {
    uint64_t state;
} Random;

static uint64_t NextBits(Random* random) {
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* A whole number in [low, high]. */
static int Between(Random* random, int low, int high) {
    return high <= low ? low : low + (int)(NextBits(random) % (uint64_t)(high - low + 1));
}

static double Uniform(Random* random) {
    return (double)(NextBits(random) >> 11) / 9007199254740992.0;
}

typedef struct Camera {
    int index;
    int width, height;
    CapabilitiesRecord caps;
    int channels, amplifiers, vsSpeeds;
    int topEmGain;
    int maxHBin, maxVBin;
    int passed, failed, areaRedraws;
} Camera;

/* One draw's settings. */
typedef struct Draw {
    int channel, amplifier, hsSpeed, vsSpeed, preAmp, emGain;
    double emPart; /* of the EM gain range, from above 0 to 1; below 0: EM gain off */
    int mode, frameTransfer, readMode;
    int hbin, vbin, left, right, bottom, top;
    int frames, images;
    float exposure;
} Draw;

/* What the gain check keeps of a draw on the EM output: its channel, gain and the light it
   multiplied by (and that light's standard error). */
typedef struct GainSample {
    int channel, gain;
    double factor, error;
} GainSample;

static DescriptionFigures gFigures;
/* The pre-amp gain the camera in use was last set to; -1: its initial one. */
static int gPreAmp = -1;

/* Whether the camera's EM register multiplies what `draw` reads. */
static int ThroughEmRegister(const Camera* camera, const Draw* draw) {
    return camera->topEmGain > 0 && draw->amplifier == kEmAmplifier;
}

/* Selects an AD channel and an output amplifier. The camera refuses a channel that has no speed
   for the selected amplifier (20001), and an amplifier that the selected channel lacks: when the
   channel is refused, the amplifier goes first. */
static unsigned int SelectChannelAndAmplifier(int channel, int amplifier) {
    unsigned int result = SetADChannel(channel);
    if (result == ORVEL_SUCCESS) {
        return SetOutputAmplifier(amplifier);
    }
    result = SetOutputAmplifier(amplifier);
    return result == ORVEL_SUCCESS ? SetADChannel(channel) : result;
}

/* Readout settings: channel, amplifier, speeds, pre-amp gain, EM gain; 0 with a verdict when
   the camera lists none to draw from. */
static int DrawReadout(const Camera* camera, Random* random, Draw* draw, char* verdict,
                       size_t room) {
    int hsSpeeds = 0, gains = 0, usable[16], count = 0, p, outputs = 0;
    int pairs[kMostOutputs][2];
    /* A channel may offer an amplifier no speed; the camera must offer some pair one. */
    for (p = 0; p < camera->channels * camera->amplifiers && outputs < kMostOutputs; ++p) {
        const int channel = p / camera->amplifiers;
        const int amplifier = p % camera->amplifiers;
        if (GetNumberHSSpeeds(channel, amplifier, &hsSpeeds) == ORVEL_SUCCESS && hsSpeeds > 0) {
            pairs[outputs][0] = channel;
            pairs[outputs][1] = amplifier;
            ++outputs;
        }
    }
    if (outputs == 0) {
        snprintf(verdict, room, "no channel and amplifier lists an HS speed");
        return 0;
    }
    p = Between(random, 0, outputs - 1);
    draw->channel = pairs[p][0];
    draw->amplifier = pairs[p][1];
    GetNumberHSSpeeds(draw->channel, draw->amplifier, &hsSpeeds);
    if (camera->vsSpeeds < 1) {
        snprintf(verdict, room, "lists no VS speed");
        return 0;
    }
    draw->hsSpeed = Between(random, 0, hsSpeeds - 1);
    draw->vsSpeed = Between(random, 0, camera->vsSpeeds - 1);
    /* The gain count is the current channel's. */
    if (SelectChannelAndAmplifier(draw->channel, draw->amplifier) != ORVEL_SUCCESS ||
        GetNumberPreAmpGains(&gains) != ORVEL_SUCCESS) {
        gains = 0;
    }
    for (p = 0; p < gains && count < 16; ++p) {
        int status = 0;
        if (IsPreAmpGainAvailable(draw->channel, draw->amplifier, draw->hsSpeed, p, &status) ==
                ORVEL_SUCCESS &&
            status == 1) {
            usable[count++] = p;
        }
    }
    /* A speed whose head data give no pre-amp gain (a per-channel gain table holds four speeds)
       reads with the gain the camera keeps, as the survey tries it: pre-amp gain -1. */
    draw->preAmp = count > 0 ? usable[Between(random, 0, count - 1)] : -1;
    /* A part of the EM gain range, which may be the readout's own: the gain follows from it
       once the readout is set. */
    draw->emPart =
        ThroughEmRegister(camera, draw) && Between(random, 0, 2) > 0 ? Uniform(random) : -1.0;
    return 1;
}

/* Acquisition settings: mode, frame transfer, read mode, exposure, accumulations, series. */
static void DrawAcquisition(const Camera* camera, Random* random, Draw* draw) {
    static const int modes[3] = {kSingleScan, kAccumulate, kKineticSeries};
    const int canFvb = (camera->caps.ReadModes & kFvbReadCapability) != 0;
    const int canImage = (camera->caps.ReadModes & kImageReadCapability) != 0;
    do {
        draw->mode = modes[Between(random, 0, 2)];
    } while ((camera->caps.AcqModes & (1u << (draw->mode == kSingleScan ? 0 : draw->mode))) == 0);
    draw->frameTransfer =
        (camera->caps.AcqModes & kFrameTransferCapability) != 0 ? Between(random, 0, 1) : 0;
    draw->readMode =
        canFvb && (!canImage || Between(random, 0, 3) == 0) ? kFullVerticalBinning : kImage;
    /* Whole milliseconds from 5 to 200, evenly in their logarithm: a camera that counts its
       exposure in milliseconds takes them as they are. */
    draw->exposure = (float)(floor(5.0 * exp(Uniform(random) * log(40.0)) + 0.5) / 1000.0);
    draw->frames = draw->mode == kSingleScan ? 1 : Between(random, 1, kMostFrames);
    draw->images = draw->mode == kKineticSeries ? Between(random, 2, kMostImages) : 1;
}

/* An image area: binning up to 4 x 4 within the camera's limits, mostly across the sensor's
   middle column (so that it holds lit and dark columns), sometimes anywhere; its extent is
   drawn in sensor pixels, so that a binning need not divide it. */
static void DrawArea(const Camera* camera, Random* random, Draw* draw) {
    const int columns =
        Between(random, 4, camera->width < kLargestExtent ? camera->width : kLargestExtent);
    const int rows =
        Between(random, 2, camera->height < kLargestExtent ? camera->height : kLargestExtent);
    const int middle = camera->width / 2;
    draw->hbin = Between(random, 1, camera->maxHBin < 4 ? camera->maxHBin : 4);
    draw->vbin = Between(random, 1, camera->maxVBin < 4 ? camera->maxVBin : 4);
    if (Between(random, 0, 3) > 0) {
        const int lit = Between(random, 1, columns - 1);
        draw->left = middle - lit + 1 < 1 ? 1 : middle - lit + 1;
    } else {
        draw->left = Between(random, 1, camera->width - columns + 1);
    }
    draw->right =
        draw->left + columns - 1 > camera->width ? camera->width : draw->left + columns - 1;
    draw->bottom = Between(random, 1, camera->height - rows + 1);
    draw->top = draw->bottom + rows - 1;
}

static ImageShape ShapeOf(const Camera* camera, const Draw* draw) {
    return ProgramShapeOf(camera->width, camera->height, draw->readMode, draw->hbin, draw->vbin,
                          draw->left, draw->right, draw->bottom, draw->top);
}

/* Applies one setter's answer: 1 on 20002, else names the setter in the verdict. */
static int Answered(unsigned int result, const char* setter, int value, char* verdict,
                    size_t room) {
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "%s(%d) %u", setter, value, result);
        return 0;
    }
    return 1;
}

/* Sets the readout of `draw` and its EM gain, which it draws from the range it then has. */
static int ApplyReadout(const Camera* camera, Draw* draw, char* verdict, size_t room) {
    if (!Answered(SelectChannelAndAmplifier(draw->channel, draw->amplifier),
                  "SetADChannel/SetOutputAmplifier", draw->channel, verdict, room) ||
        !Answered(SetHSSpeed(draw->amplifier, draw->hsSpeed), "SetHSSpeed", draw->hsSpeed, verdict,
                  room) ||
        !Answered(SetVSSpeed(draw->vsSpeed), "SetVSSpeed", draw->vsSpeed, verdict, room) ||
        (draw->preAmp >= 0 &&
         !Answered(SetPreAmpGain(draw->preAmp), "SetPreAmpGain", draw->preAmp, verdict, room))) {
        return 0;
    }
    /* A camera without EM gain is not asked for one. */
    if (camera->topEmGain > 0) {
        const int top = ProgramTopEmGain();
        draw->emGain = draw->emPart < 0.0 ? 0 : (int)ceil(draw->emPart * top);
        if (!Answered(SetEMCCDGain(draw->emGain), "SetEMCCDGain", draw->emGain, verdict, room)) {
            const size_t used = strlen(verdict);
            snprintf(verdict + used, room - used, " (range to %d)", top);
            return 0;
        }
    }
    return 1;
}

/* The acquisition settings but the area, with `exposure`. */
static int ApplyAcquisition(int mode, int frameTransfer, int readMode, int frames, int images,
                            float exposure, char* verdict, size_t room) {
    return Answered(SetFrameTransferMode(frameTransfer), "SetFrameTransferMode", frameTransfer,
                    verdict, room) &&
           Answered(SetAcquisitionMode(mode), "SetAcquisitionMode", mode, verdict, room) &&
           Answered(SetReadMode(readMode), "SetReadMode", readMode, verdict, room) &&
           Answered(SetNumberAccumulations(frames), "SetNumberAccumulations", frames, verdict,
                    room) &&
           Answered(SetNumberKinetics(images), "SetNumberKinetics", images, verdict, room) &&
           Answered(SetExposureTime(exposure), "SetExposureTime", (int)(exposure * 1000.0f),
                    verdict, room);
}

/* The reference: a single unbinned scan across the middle column at the draw's readout
   settings and `exposure`. */
static int TakeSessionReference(const Camera* camera, const Draw* draw,
                                const DescriptionFigures* figures, int32_t* data, float exposure,
                                double adcTop, LevelReference* reference, char* verdict,
                                size_t room) {
    const int columns = camera->width < kLargestExtent ? camera->width : kLargestExtent;
    const int rows = camera->height < kLargestExtent / 2 ? camera->height : kLargestExtent / 2;
    const int left = camera->width / 2 - columns / 2 + 1;
    ImageShape shape = {0, 0, 1, 1, 0, 0, 0};
    char detail[96];
    shape.sensorWidth = camera->width;
    shape.left = left;
    shape.columns = columns;
    shape.rows = rows;
    memset(reference, 0, sizeof *reference);
    reference->gainIsOne = !ThroughEmRegister(camera, draw) || draw->emGain == 0;
    if (!ApplyAcquisition(kSingleScan, 0, kImage, 1, 1, exposure, detail, sizeof detail) ||
        !Answered(SetImage(1, 1, left, left + columns - 1, 1, rows), "SetImage", 1, detail,
                  sizeof detail) ||
        !ProgramReportedExposure(exposure, &reference->exposure, detail, sizeof detail) ||
        !AcquiredAll(data, (unsigned long)columns * (unsigned long)rows, gFigures.biasKnown ? 1 : 0,
                     detail, sizeof detail)) {
        snprintf(verdict, room, "reference: %s", detail);
        return 0;
    }
    MeasureReference(reference, data, &shape, adcTop);
    if (!TakeReference(reference, figures, detail, sizeof detail)) {
        snprintf(verdict, room, "reference: %s", detail);
        return 0;
    }
    return 1;
}

/* Runs one drawn acquisition; 1 when it passed, with its verdict. The reference's light
   factor goes to `sample` on the EM output of a lit camera. */
static int RunDraw(const Camera* camera, Draw* draw, int32_t* data, double adcTop,
                   GainSample* sample, int* sampled, char* verdict, size_t room) {
    const ImageShape shape = ShapeOf(camera, draw);
    const unsigned long values =
        (unsigned long)shape.columns * (unsigned long)shape.rows * (unsigned long)draw->images;
    LevelReference reference;
    DescriptionFigures figures = gFigures;
    double exposure = 0.0;
    *sampled = 0;
    if (!ApplyReadout(camera, draw, verdict, room) ||
        !ApplyAcquisition(draw->mode, draw->frameTransfer, draw->readMode, draw->frames,
                          draw->images, draw->exposure, verdict, room) ||
        (draw->readMode == kImage && !Answered(SetImage(draw->hbin, draw->vbin, draw->left,
                                                        draw->right, draw->bottom, draw->top),
                                               "SetImage", draw->hbin, verdict, room)) ||
        !ProgramReportedExposure(draw->exposure, &exposure, verdict, room) ||
        !AcquiredAll(data, values, gFigures.biasKnown ? 1 : 0, verdict, room)) {
        return 0;
    }
    /* The pre-amp gain scales the light's counts; a draw that offers none keeps the last. */
    if (draw->preAmp >= 0) {
        gPreAmp = draw->preAmp;
    }
    figures.lightPerSecond =
        ProgramLightAt(&gFigures, draw->channel, draw->amplifier, draw->hsSpeed, gPreAmp);
    /* The images stay in the upper part of the buffer while the reference fills the lower. */
    if (!TakeSessionReference(camera, draw, &figures, data + values, (float)exposure, adcTop,
                              &reference, verdict, room) ||
        !CheckImages(&reference, &figures, &shape, data, draw->images, draw->frames, exposure,
                     adcTop, verdict, room)) {
        return 0;
    }
    if (figures.lightPerSecond > 0.0 && ThroughEmRegister(camera, draw) && reference.usable) {
        const double light = figures.lightPerSecond * reference.exposure;
        sample->channel = draw->channel;
        sample->gain = draw->emGain;
        sample->factor = reference.lit / light;
        sample->error = sqrt(reference.litVariance / reference.levels.lit.count +
                             reference.darkVariance / reference.levels.dark.count) /
                        light;
        *sampled = 1;
    }
    snprintf(verdict, room, "ok %lu values%s", values,
             reference.usable ? "" : ", levels unchecked");
    return 1;
}

static void DescribeDraw(const Draw* draw, char* text, size_t room) {
    char area[48];
    if (draw->readMode == kFullVerticalBinning) {
        snprintf(area, sizeof area, "fvb");
    } else {
        snprintf(area, sizeof area, "%dx%d %d-%d,%d-%d", draw->hbin, draw->vbin, draw->left,
                 draw->right, draw->bottom, draw->top);
    }
    snprintf(text, room,
             "ch %d amp %d hs %d vs %d pa %d em %4d | acq %d ft %d n %d k %d %6.1f ms | %s",
             draw->channel, draw->amplifier, draw->hsSpeed, draw->vsSpeed, draw->preAmp,
             draw->emGain, draw->mode, draw->frameTransfer, draw->frames, draw->images,
             draw->exposure * 1000.0f, area);
}

/* A higher EM gain multiplies the light more: every two draws of a channel whose gains lie a
   quarter of the range or more apart. */
static void CheckGainsRise(Camera* camera, const GainSample* samples, int count) {
    int i, j;
    for (i = 0; i < count; ++i) {
        for (j = 0; j < count; ++j) {
            const GainSample* low = &samples[i];
            const GainSample* high = &samples[j];
            if (low->channel == high->channel &&
                (high->gain - low->gain) * 4 >= camera->topEmGain &&
                high->factor <= low->factor + kCheckDeviations * sqrt(low->error * low->error +
                                                                      high->error * high->error)) {
                printf("camera %d | EM gain | FAIL | channel %d: gain %d x%.2f, gain %d x%.2f\n",
                       camera->index, low->channel, low->gain, low->factor, high->gain,
                       high->factor);
                ++camera->failed;
                return;
            }
        }
    }
    if (count > 0) {
        printf("camera %d | EM gain | pass | %d draws on the EM output rise with the gain\n",
               camera->index, count);
    }
}

static int UseCamera(Camera* camera, const char* iniFolder, uint64_t seed, int draws) {
    int depth = 0, index;
    int32_t* data;
    Random random;
    GainSample samples[kMostGainDraws];
    int sampleCount = 0;
    const double start = ProgramSeconds();
    random.state = seed + (uint64_t)camera->index;
    gPreAmp = -1;
    if (!ProgramInitialiseCamera(camera->index, iniFolder, &camera->caps, &camera->width,
                                 &camera->height)) {
        return 0;
    }
    if (GetNumberADChannels(&camera->channels) != ORVEL_SUCCESS ||
        GetNumberAmp(&camera->amplifiers) != ORVEL_SUCCESS ||
        GetMaximumBinning(kImage, 0, &camera->maxHBin) != ORVEL_SUCCESS ||
        GetMaximumBinning(kImage, 1, &camera->maxVBin) != ORVEL_SUCCESS) {
        printf("camera %d | readout lists unknown\n", camera->index);
        ShutDown();
        return 0;
    }
    if (GetNumberVSSpeeds(&camera->vsSpeeds) != ORVEL_SUCCESS) {
        camera->vsSpeeds = 0;
    }
    camera->topEmGain = ProgramTopEmGain();
    printf(
        "camera %d: sensor %d x %d, %d channels, %d amplifiers, %d VS speeds, EM gain to %d, "
        "seed %llu\n",
        camera->index, camera->width, camera->height, camera->channels, camera->amplifiers,
        camera->vsSpeeds, camera->topEmGain, (unsigned long long)seed);
    data =
        malloc(sizeof(int32_t) * ((size_t)camera->width * kLargestExtent * (kMostImages + 1) + 1));
    if (data == NULL) {
        ShutDown();
        return 0;
    }
    for (index = 0; index < draws; ++index) {
        Draw draw;
        char settings[160], verdict[128];
        GainSample sample;
        int ok = 0, sampled = 0, tries;
        const double drawStart = ProgramSeconds();
        memset(&draw, 0, sizeof draw);
        if (DrawReadout(camera, &random, &draw, verdict, sizeof verdict)) {
            DrawAcquisition(camera, &random, &draw);
            /* An area the camera refuses is drawn again; the reading of the sensor's width is
               the camera's. */
            for (tries = 0; tries < kMostAreaDraws; ++tries) {
                DrawArea(camera, &random, &draw);
                if (draw.readMode != kImage || SetImage(draw.hbin, draw.vbin, draw.left, draw.right,
                                                        draw.bottom, draw.top) == ORVEL_SUCCESS) {
                    break;
                }
                ++camera->areaRedraws;
            }
            if (GetBitDepth(draw.channel, &depth) != ORVEL_SUCCESS) {
                snprintf(verdict, sizeof verdict, "GetBitDepth(%d) refused", draw.channel);
            } else if (tries == kMostAreaDraws) {
                snprintf(verdict, sizeof verdict, "every area drawn refused");
            } else {
                ok = RunDraw(camera, &draw, data, ldexp(1.0, depth) - 1.0, &sample, &sampled,
                             verdict, sizeof verdict);
            }
        }
        DescribeDraw(&draw, settings, sizeof settings);
        printf("camera %d | %2d | %-72s | %-4s | %s | %.2f s\n", camera->index, index + 1, settings,
               ok ? "pass" : "FAIL", verdict, ProgramSeconds() - drawStart);
        if (ok) {
            ++camera->passed;
        } else {
            ++camera->failed;
        }
        if (sampled && sampleCount < kMostGainDraws) {
            samples[sampleCount++] = sample;
        }
    }
    CheckGainsRise(camera, samples, sampleCount);
    free(data);
    SetFrameTransferMode(0);
    printf("camera %d: %d of %d draws passed, %d areas drawn again, %.1f s\n", camera->index,
           camera->passed, draws, camera->areaRedraws, ProgramSeconds() - start);
    return ShutDown() == ORVEL_SUCCESS && camera->failed == 0;
}

/* What every camera's session starts from: the folder of its detector.ini, the seed and the
   count of draws. */
typedef struct Session {
    const char* iniFolder;
    uint64_t seed;
    int draws;
} Session;

/* UseCamera on camera `index` with the session's folder, seed and draws. */
static int UseCameraAt(int index, void* session) {
    const Session* const given = session;
    Camera camera = {.index = index};
    return UseCamera(&camera, given->iniFolder, given->seed, given->draws);
}

int main(int argc, char** argv) {
    const char* seedText = getenv("ORVEL_RANDOM_SESSION_SEED");
    Session session = {.iniFolder = argc > 1 ? argv[1] : ""};
    session.draws = atoi(ArgumentValue(argc, argv, "draws", "40"));
    gFigures = TakeDescriptionFigures(argc, argv);
    if (seedText == NULL || *seedText == '\0') {
        seedText = ArgumentValue(argc, argv, "seed", "6797");
    }
    session.seed = strtoull(seedText, NULL, 10);
    printf(
        "seed %llu (ORVEL_RANDOM_SESSION_SEED=%llu draws it again), %d draws per camera; "
        "bias %s%.0f, light %.0f counts per second and lit pixel\n",
        (unsigned long long)session.seed, (unsigned long long)session.seed, session.draws,
        gFigures.biasKnown ? "" : "unknown ", gFigures.bias, gFigures.lightPerSecond);
    return ProgramUseEveryCamera(UseCameraAt, &session);
}
