#!/usr/bin/env bash
# Installs the build into a clean prefix, builds the example program there the way the README
# tells an SDK user to (cc and pkg-config, nothing from the build tree) and runs it through
# RunAcquireImages.cmake on the installed simulated machine: a USB and a PCI camera of the installed
# two-cameras.ini, with ORVEL_SIMULATION as the only simulation variable and the installed
# detector.ini's folder. PKG_CONFIG_PATH is relative and the program runs in another folder, so the
# run path pkg-config gave must not depend on where it was built.
#   InstalledTree.sh <build folder> <scratch folder> <example source> <runner script> <libdir>
#                    <datadir> <libexecdir>
# where <libdir>, <datadir> and <libexecdir> are the folders under the prefix (lib, share,
# libexec). CC (default cc) and ORVEL_EXAMPLE_CFLAGS (the sanitizer flags of a sanitised build)
# are taken from the environment.
set -euo pipefail
build="$1"
scratch="$2"
source="$3"
runner="$4"
libdir="$5"
datadir="$6"
libexecdir="$7"

rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"

# brixel finds its help text and detector.ini in its own folder, where bin/brixel leads.
brixel_folder="$(dirname "$(readlink -f "$prefix/bin/brixel")")"
simulated="$prefix/$libdir/orvel/sim"
for installed in "$prefix/include/orvelsdk.h" "$prefix/$libdir/liborvelsdk.so" \
    "$prefix/$libdir/pkgconfig/orvelsdk.pc" "$brixel_folder/brixel" \
    "$brixel_folder/HelpText.rtf" "$brixel_folder/detector.ini" \
    "$prefix/$libexecdir/orvel/detector.ini" "$simulated/libkvcamsim.so" \
    "$simulated/libusb-1.0.so.0" "$simulated/libusb-0.1.so.4" "$simulated/libcyuser.so" \
    "$simulated/libovgpib.so" "$prefix/$datadir/orvel/systems/default.ini" \
    "$prefix/$datadir/orvel/systems/two-cameras.ini"; do
    if [ ! -e "$installed" ]; then
        echo "not installed: $installed" >&2
        exit 1
    fi
done

program="$scratch/acquire_images"
# shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
(cd "$scratch" && PKG_CONFIG_PATH="prefix/$libdir/pkgconfig" "${CC:-cc}" ${ORVEL_EXAMPLE_CFLAGS:-} \
    -o "$program" "$source" $(PKG_CONFIG_PATH="prefix/$libdir/pkgconfig" pkg-config --cflags --libs orvelsdk))

unset ORVEL_SIM_LIBS
export ORVEL_SIMULATION="$prefix/$datadir/orvel/systems/two-cameras.ini"
exec cmake -DPROGRAM="$program" -DFOLDER="$scratch/run" -DCAMERAS=2 \
    -DINI_FOLDER="$prefix/$libexecdir/orvel" -P "$runner"
