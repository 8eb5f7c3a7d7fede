#!/usr/bin/env bash
# Installs the build into a clean prefix, builds the example program there the way the README
# tells an SDK user to (cc and pkg-config, nothing from the build tree) and runs it on a simulated
# camera through RunAcquireImages.cmake.
#   InstalledTree.sh <build folder> <scratch folder> <example source> <runner script> <libdir>
# where <libdir> is the library folder under the prefix (lib).
# CC (default cc) and ORVEL_EXAMPLE_CFLAGS (the sanitizer flags of a sanitised build) are taken
# from the environment.
set -euo pipefail
build="$1"
scratch="$2"
source="$3"
runner="$4"
libdir="$5"

rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# brixel finds its help text and detector.ini in its own folder, where bin/brixel leads.
brixel_folder="$(dirname "$(readlink -f "$prefix/bin/brixel")")"
for installed in "$prefix/include/orvelsdk.h" "$prefix/$libdir/liborvelsdk.so" \
    "$prefix/$libdir/pkgconfig/orvelsdk.pc" "$brixel_folder/brixel" \
    "$brixel_folder/HelpText.rtf" "$brixel_folder/detector.ini"; do
    if [ ! -e "$installed" ]; then
        echo "not installed: $installed" >&2
        exit 1
    fi
done

export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
program="$scratch/acquire_images"
# shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
"${CC:-cc}" ${ORVEL_EXAMPLE_CFLAGS:-} -o "$program" "$source" $(pkg-config --cflags --libs orvelsdk)

exec cmake -DPROGRAM="$program" -DFOLDER="$scratch/run" -DCAMERAS=1 -P "$runner"
