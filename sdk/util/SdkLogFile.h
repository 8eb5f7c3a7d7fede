// The SDK log "orvelsdk2.log" in the temporary folder: at each set-up the earlier logs move one
// backup number up ("orvelsdk2.1.bck" the newest, 5 the oldest) and the logger starts afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

inline constexpr std::string_view kSdkLogFileName = "orvelsdk2.log";
inline constexpr int32_t kSdkLogBackupCount = 5;
inline constexpr uint64_t kSdkLogMaxFileSize = 104857600;

// The temporary folder: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path SdkTemporaryFolder();

// "orvelsdk2.<number>.bck" in `folder`.
std::filesystem::path SdkLogBackupPath(const std::filesystem::path& folder, int32_t number);

// Moves the logs of earlier runs in `folder` one backup up: 4 over 5, ... 1 over 2, then the live
// log becomes backup 1. Missing files are skipped and failures ignored.
void RotateSdkLogFiles(const std::filesystem::path& folder);

// Rotates the logs in the temporary folder and starts the SDK logger on "orvelsdk2.log" at
// severity info, 104857600 bytes per file and no rolling during the run.
void SetUpSDKLogFile();
