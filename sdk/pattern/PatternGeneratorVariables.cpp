// The pattern-variable pass of a build: the random-track tables, the RTDUMP replication and the
// resolution of every repeat text of the built loop blocks; the NOID look-up.
#include <algorithm>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/PatternVariables.h"
#include "settings/AcqData.h"
#include "util/Log.h"

namespace {

// Turns the regions, settings and counts of a build into values for the variables in the repeat
// texts of its loop blocks. The gap and row tables come from the sub-images and have to be made
// before the resolving pass, which hands them over together with the build values, the counts and
// the NOID value. That pass walks levels, blocks and instructions, lengthens the random-track dump
// block before reading its texts, and writes resolved texts back. A failure does not stop the
// walk; it is logged and turns the result false.
constexpr int32_t kRandomTrack = 2;
constexpr int32_t kImage = 4;
constexpr std::string_view kRandomTrackDumpBlock = "RTDUMP";

// Copies the block's instructions until the readout-region table is covered once per region;
// the block keeps what fits (the copies that do not fit are reported by the false result).
bool ReplicateRandomTrackDump(TBlock& block, int32_t regions) {
    // Read once before copying, because the block grows in the loop. Three instructions and four
    // regions end as twelve, the original set counting as the first copy.
    const int32_t original = block.GetInstructionCount();
    bool complete = true;
    for (int32_t copy = 1; copy < regions && complete; ++copy) {
        for (int32_t i = 1; i <= original; ++i) {
            const TLoopInst* const instruction = block.GetInstructionPtr(i);
            if (instruction == nullptr || !block.AddInstruction(*instruction)) {
                complete = false;
                break;
            }
        }
    }
    // Also done after a failed copy, so that the block's count matches the instructions it really
    // holds.
    block.SetCount(block.GetHeldCount());
    return complete;
}

}  // namespace

// Index i of both tables belongs to sub-image i, and the shorter of trackCount and the region list
// sets their length; a negative trackCount gives empty tables. With E at 2 and regions of rows
// 11-20 and 31-35, the gaps are 12 and 10 and the rows 10 and 5.
void TPatternGenerator::MakeRandomTrackTables(const TAcqData& settings) {
    mRandomTrackGaps.clear();
    mRandomTrackRows.clear();
    const auto count = static_cast<size_t>(std::max(mBuild.trackCount, 0));
    const auto& regions = settings.sub_images;
    for (size_t i = 0; i < std::min(count, regions.size()); ++i) {
        const int64_t bottom = regions[i].bottom;
        // The first region has no predecessor, so its gap is counted from row 1 with E added;
        // later gaps are the rows strictly between neighbours.
        const int64_t gap = i == 0 ? mBuild.E + bottom - 1 : bottom - regions[i - 1].top - 1;
        mRandomTrackGaps.push_back(static_cast<int32_t>(gap));
        mRandomTrackRows.push_back(static_cast<int32_t>(int64_t{regions[i].top} - bottom + 1));
    }
}

int32_t TPatternGenerator::GetNoidValue(const TAcqData& settings) const {
    const TInversionDelay& table =
        mBuild.conventionalReadout == 1 ? settings.mHRInversionDelay : settings.mInversionDelay;
    // The floor of 1 means a look-up result of 0 or below never reaches the patterns.
    return std::max(table.Find(mHorizontalSpeed), 1);
}

// Expects the track set-up, MakeRandomTrackTables and the count methods to have run, since it only
// reads their results. Returns true when there are no loop blocks, as nothing then needs a value.
bool TPatternGenerator::ResolvePatternVariables(const TAcqData& settings) {
    if (!mLoopBlocks) {
        return true;
    }
    TPatternVariableInputs in;
    in.A = mBuild.A;
    in.B = mBuild.B;
    in.C = mBuild.C;
    in.D = mBuild.D;
    in.E = mBuild.E;
    in.F = mBuild.F;
    in.G = mBuild.G;
    in.H = mBuild.H;
    in.R = mBuild.R;
    in.Z = mBuild.Z;
    const auto& regions = settings.sub_images;
    // Without a region the coordinates keep their defaults, and this flag tells the resolver so.
    in.hasRegion = !regions.empty();
    if (in.hasRegion) {
        in.X1 = regions.front().left;
        in.X2 = regions.front().right;
        in.Y1 = regions.front().bottom;
        in.T1 = regions.front().top;
        // Y2 comes from the last region while the other coordinates come from the first; with a
        // single region it equals T1.
        in.Y2 = regions.back().top;
    }
    in.XBIN = mBuild.XBIN;
    in.YBIN = mBuild.YBIN;
    in.PIPE = mBuild.PIPE;
    in.RESTORE = mBuild.RESTORE;
    in.BASE = mBuild.BASE;
    in.Pad = mBuild.Pad;
    in.Fill = mBuild.Fill;
    in.CLEARREG = mBuild.CLEARREG;
    in.INTFLAG = mBuild.INTFLAG;
    in.EXTFLAG = mBuild.EXTFLAG;
    in.FASTEXTFLAG = mBuild.FASTEXTFLAG;
    in.ARC = mBuild.ARC;
    in.FILLS = mCounts.FILLS;
    in.FILLR = mCounts.FILLR;
    in.RDES = mCounts.RDES;
    in.RDER = mCounts.RDER;
    in.VCEX = mCounts.VCEX;
    in.VCREX = mCounts.VCREX;
    in.VCRWR = mCounts.VCRWR;
    in.VCEXRD = mCounts.VCEXRD;
    in.VCHZPAD = mCounts.VCHZPAD;
    in.cropMode = mBuild.readMode == kImage ? mCounts.cropMode : 0;
    in.REGBLOCKSIZE = mCounts.REGBLOCKSIZE;
    in.REGNUMBLOCK = mCounts.REGNUMBLOCK;
    in.ShortExp = mCounts.ShortExp;
    in.FIRELOW = mCounts.FIRELOW;
    in.DELAYHRPDM = mCounts.DELAYHRPDM;
    in.PHASEXPDM = mCounts.PHASEXPDM;
    in.XIRCURL1 = mCounts.XIRCURL1;
    in.MTDUMP = mMTDUMP;
    in.readMode = mBuild.readMode;
    in.randomTrackCount = static_cast<int32_t>(mRandomTracks.size());
    in.conventionalReadout = mBuild.conventionalReadout;
    in.kineticsSubMode = mBuild.kineticsSubMode;
    in.cropFrameTransfer = mBuild.cropFrameTransfer;
    in.cropFlag = mBuild.cropFlag;
    in.isKolmXL = mBuild.family.isKolmXL;
    in.isBVModelHead = IsBVModelHead();
    in.MTCOUNT = settings.multitrack_tracks;
    in.TRACKOFFSET = settings.track_offset;
    in.AMP = settings.mAmplifier;
    in.FKROWS = settings.FKRows;
    in.FKSERIES = settings.FKTracks;
    in.FKVBIN = settings.FKVBin;
    in.FKOFFSET = settings.FKOffset;
    in.FASTMODE = settings.mSchemeValues.mETFAST;
    in.SHIFTV = settings.mSchemeValues.mShiftValue;
    in.SWAPV = settings.mSchemeValues.mSwapValue;
    in.originalWidth = settings.crop.GetOriginalCCDXSize();
    in.cropWidth = settings.crop.GetCropXSize();
    in.cropHeight = settings.crop.GetCropYSize();
    in.SITRACKS = settings.mReadMode6Tracks.mTrackCount;
    in.SIGAP = settings.mReadMode6Tracks.mGap;
    in.SISTEP = settings.mReadMode6Tracks.mStep;
    in.SICOUNT = settings.mReadMode6Tracks.mNumberOfSteps;
    in.NOID = GetNoidValue(settings);
    in.gaps = mRandomTrackGaps;
    in.rows = mRandomTrackRows;
    // `in` is moved from here, so it must be complete by now and is not read again.
    TPatternVariables variables(std::move(in));

    bool complete = true;
    const auto regionCount = static_cast<int32_t>(regions.size());
    const auto levels = static_cast<int32_t>(mLoopBlocks->GetItemsInContainer());
    // Levels count from 0, but blocks and instructions count from 1 up to and including their
    // count.
    for (int32_t level = 0; level < levels; ++level) {
        const TLoopBlock* const loopBlock = mLoopBlocks->At(level);
        for (int32_t b = 1; loopBlock != nullptr && b <= loopBlock->GetBlockCount(); ++b) {
            TBlock* const block = loopBlock->GetBlockPtr(b);
            if (block == nullptr) {
                continue;
            }
            // Replication has to come before the instruction loop, so that the copies' repeat
            // texts are resolved along with the originals.
            if (mBuild.readMode == kRandomTrack && block->GetName() == kRandomTrackDumpBlock &&
                !ReplicateRandomTrackDump(*block, regionCount)) {
                // The pass goes on with what the block holds, so later unresolved variables are
                // still found and logged.
                complete = false;
                if (OrvelLog::Record record{OrvelLog::Severity::error, "ResolvePatternVariables",
                                            __LINE__}) {
                    record << "RTDUMP block holds " << block->GetInstructionCount()
                           << " instructions, not one set per track of " << regionCount << "\n";
                }
            }
            for (int32_t i = 1; i <= block->GetInstructionCount(); ++i) {
                TLoopInst* const instruction = block->GetInstructionPtr(i);
                if (instruction == nullptr) {
                    continue;
                }
                std::string text = instruction->GetRepeatText();
                // Works on the local text and stores it only when resolved; with any other result
                // the instruction keeps its own text.
                if (variables.Resolve(text) == TPatternVariables::TResult::resolved) {
                    instruction->SetRepeatText(text);
                }
            }
        }
    }
    if (!variables.GetFirstUnresolved().empty()) {
        complete = false;
        if (OrvelLog::Record record{OrvelLog::Severity::error, "ResolvePatternVariables",
                                    __LINE__}) {
            record << "Pattern variable " << variables.GetFirstUnresolved()
                   << " has no value for these settings\n";
        }
    }
    return complete;
}
