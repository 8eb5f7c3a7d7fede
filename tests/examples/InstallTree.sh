#!/usr/bin/env bash
# Installs the build into a clean prefix, as the README tells an SDK user to, and checks that
# every file a user's program, the CMake package, brixel and the simulated cameras need is there.
# The tests that build programs against an installed tree share this one install.
#   InstallTree.sh <build folder> <prefix> <libdir> <datadir> <libexecdir>
# where <libdir>, <datadir> and <libexecdir> are the folders under the prefix (lib, share,
# libexec).
set -euo pipefail
build="$1"
prefix="$2"
libdir="$3"
datadir="$4"
libexecdir="$5"

rm -rf "$prefix"
mkdir -p "$prefix"
cmake --install "$build" --prefix "$prefix" >"$prefix.install.log"

# brixel finds its help text and detector.ini in its own folder, where bin/brixel leads.
brixel_folder="$(dirname "$(readlink -f "$prefix/bin/brixel")")"
simulated="$prefix/$libdir/orvel/sim"
package="$prefix/$libdir/cmake/orvelsdk"
for installed in "$prefix/include/orvelsdk.h" "$prefix/$libdir/liborvelsdk.so" \
    "$prefix/$libdir/pkgconfig/orvelsdk.pc" "$package/orvelsdkConfig.cmake" \
    "$package/orvelsdkConfigVersion.cmake" "$package/orvelsdkTargets.cmake" \
    "$brixel_folder/brixel" "$brixel_folder/HelpText.rtf" "$brixel_folder/detector.ini" \
    "$prefix/$libexecdir/orvel/detector.ini" "$simulated/libkvcamsim.so" \
    "$simulated/libusb-1.0.so.0" "$simulated/libusb-0.1.so.4" "$simulated/libcyuser.so" \
    "$simulated/libovgpib.so" "$prefix/$datadir/orvel/systems/default.ini" \
    "$prefix/$datadir/orvel/systems/two-cameras.ini" \
    "$prefix/$datadir/orvel/heads/emccd512-head.ini"; do
    if [ ! -e "$installed" ]; then
        echo "not installed: $installed" >&2
        exit 1
    fi
done
