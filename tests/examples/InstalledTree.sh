#!/usr/bin/env bash
# Builds the example program against the tree InstallTree.sh installed, the way the README tells
# an SDK user to (cc and pkg-config, nothing from the build tree), and runs it through
# RunAcquireImages.cmake on every installed simulation description in turn, each camera of it,
# with ORVEL_SIMULATION as the only simulation variable and the installed detector.ini's folder: a
# description that reads a file of the source tree, or a camera that needs one the install leaves
# out, fails here. PKG_CONFIG_PATH is relative and the program runs in another folder, so the run
# path pkg-config gave must not depend on where it was built.
#   InstalledTree.sh <prefix> <scratch folder> <example source> <runner script> <libdir>
#                    <datadir> <libexecdir> [<description whose images may read blank> ...]
# where <libdir>, <datadir> and <libexecdir> are the folders under the prefix (lib, share,
# libexec). CC (default cc) and ORVEL_EXAMPLE_CFLAGS (the sanitizer flags of a sanitised build)
# are taken from the environment.
set -euo pipefail
prefix="$1"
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
relative_prefix="$(realpath --relative-to="$scratch" "$prefix")"

program="$scratch/acquire_images"
# shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
(cd "$scratch" && PKG_CONFIG_PATH="$relative_prefix/$libdir/pkgconfig" "${CC:-cc}" ${ORVEL_EXAMPLE_CFLAGS:-} \
    -o "$program" "$source" $(PKG_CONFIG_PATH="$relative_prefix/$libdir/pkgconfig" pkg-config --cflags --libs orvelsdk))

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
