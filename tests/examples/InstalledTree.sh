#!/usr/bin/env bash
# Installs the build into a clean prefix, builds the example program there the way the README
# tells an SDK user to (cc and pkg-config, nothing from the build tree) and runs it through
# RunAcquireImages.cmake on every installed simulation description in turn, each camera of it,
# with ORVEL_SIMULATION as the only simulation variable and the installed detector.ini's folder: a
# description that reads a file of the source tree, or a camera that needs one the install leaves
# out, fails here. PKG_CONFIG_PATH is relative and the program runs in another folder, so the run
# path pkg-config gave must not depend on where it was built.
#   InstalledTree.sh <build folder> <scratch folder> <example source> <runner script> <libdir>
#                    <datadir> <libexecdir> [<description whose images may read blank> ...]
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
shift 7
blank_descriptions=" $* "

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
    "$prefix/$datadir/orvel/systems/two-cameras.ini" \
    "$prefix/$datadir/orvel/heads/emccd512-head.ini"; do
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
failed=""
for description in "$prefix/$datadir/orvel/systems/"*.ini; do
    name="$(basename "$description")"
    cameras="$(grep -c '^\[Camera[0-9]*\]' "$description" || true)"
    blank=0
    if [[ "$blank_descriptions" == *" $name "* ]]; then
        blank=1
    fi
    echo "== $name: $cameras camera(s)"
    if ! ORVEL_SIMULATION="$description" cmake -DPROGRAM="$program" \
        -DFOLDER="$scratch/run-${name%.ini}" -DCAMERAS="$cameras" -DBLANK="$blank" \
        -DINI_FOLDER="$prefix/$libexecdir/orvel" -P "$runner"; then
        failed="$failed $name"
    fi
done
if [ -n "$failed" ]; then
    echo "failed on the installed descriptions:$failed" >&2
    exit 1
fi
