#!/usr/bin/env bash
# The Debian packages from the built tree: their files, Depends and conffiles; then installed into
# a folder of their own with dpkg, upgraded and removed, keeping what the operator made.
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zy-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
suite=$work/pkg/zycnc_1.0.0_amd64.deb dev=$work/pkg/zycnc-dev_1.0.0_amd64.deb
[ -f "$suite" ] && [ -f "$dev" ] || fail "packages missing: $(ls "$work/pkg")"

dpkg-deb -c "$suite" | awk '{print $1, $2, $6}' >"$work/suite.list"
dpkg-deb -c "$dev" | awk '{print $6}' >"$work/dev.list"
has() {  # list mode-owner-path...
  local list=$1; shift
  for entry in "$@"; do grep -qxF -- "$entry" "$list" || fail "$(basename "$list" .list) package lacks $entry"; done
}
has "$work/suite.list" \
  "-rwxr-xr-x root/root ./opt/zycnc/bin/ZyCNC" \
  "-rwxr-xr-x root/root ./opt/zycnc/bin/ZyCamStation" \
  "-rwxr-xr-x root/root ./opt/zycnc/bin/Bk_TESTER" \
  "-rwxr-xr-x root/root ./opt/zycnc/bin/ZyMeshView" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/libZy3D.Render.so" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/libTarn.so" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/config/settings-access.ini" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/Resource/Velmora.ini" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/Resource/languages/english.lang" \
  "-rw-r--r-- root/root ./opt/zycnc/bin/Samples/Crown.NC" \
  "-rwxr-xr-x root/root ./usr/bin/zycnc" \
  "-rw-r--r-- root/root ./usr/share/applications/zycnc.desktop" \
  "-rw-r--r-- root/root ./usr/share/applications/zymeshview.desktop" \
  "-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/zycnc.png" \
  "-rw-r--r-- root/root ./lib/udev/rules.d/60-zycnc.rules" \
  "-rw-r--r-- root/root ./lib/udev/rules.d/60-zycnc-bootloader.rules"
grep -q 'include/\|lib/cmake' "$work/suite.list" && fail "the suite's package holds development files"
grep -q '/Temp/\|/dmp/\|/ZyCamNC/\|/config/machines/' "$work/suite.list" && fail "the suite's package holds run-time files"
has "$work/dev.list" ./opt/zycnc/include/Zy3D/Render/mesh/Mesh.h ./opt/zycnc/include/Zy3D/Render/viewer/IViewer.h \
  ./opt/zycnc/include/Zy3D/Render/UGLTable.h ./opt/zycnc/include/Zy3D/Config/dental/TemplateLoader.h \
  ./opt/zycnc/include/Zy3D/UI/PreviewRender.h ./opt/zycnc/include/Zy3D/NqNurbs/NqBSplineCurve.h \
  ./opt/zycnc/lib/cmake/Zy3D/Zy3DConfig.cmake ./opt/zycnc/lib/cmake/Zy3D/Zy3DConfigVersion.cmake \
  ./opt/zycnc/lib/cmake/Zy3D/Zy3DTargets.cmake

depends=$(dpkg-deb -f "$suite" Depends)
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for package in libc6 libstdc++6 libgcc-s1 libgomp1 libqt5core5a libqt5gui5 libqt5widgets5 libqt5xml5 \
    libqt5network5 libqt5opengl5 libqt5serialport5 libqt5dbus5 libusb-1.0-0 libjsoncpp25 libopenmesh1 \
    libglew2.2 libglu1-mesa libftgl2 libann0 libspnav0; do
  grep -qxF "$package" <<<"$names" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$suite" Recommends)" = "qttranslations5-l10n, fonts-wqy-microhei" ] || fail "Recommends: $(dpkg-deb -f "$suite" Recommends)"
[ "$(dpkg-deb -f "$dev" Depends | cut -d, -f1)" = "zycnc (= 1.0.0)" ] || fail "the development package does not depend on the suite's: $(dpkg-deb -f "$dev" Depends)"

dpkg-deb -e "$suite" "$work/control"
for conffile in config/settings-access.ini config/sequence.ini config/zycnc41.config config/JigCenter/MachineType41.json; do
  grep -qxF "/opt/zycnc/bin/$conffile" "$work/control/conffiles" || fail "$conffile is no conffile"
done
[ ! -e "$work/control/postinst" ] && [ ! -e "$work/control/postrm" ] || fail "unexpected maintainer scripts"
dpkg-deb -x "$suite" "$work/files"
grep -qx 'Exec=zycnc' "$work/files/usr/share/applications/zycnc.desktop" || fail "the suite's desktop entry does not start the launcher"
grep -qx 'Icon=zycnc' "$work/files/usr/share/applications/zymeshview.desktop" || fail "the viewer's desktop entry has not the icon"
grep -qx 'exec "/opt/zycnc/bin/ZyCNC" "$@"' "$work/files/usr/bin/zycnc" || fail "the launcher does not start the suite"
for elf in ZyCNC libZy3D.Render.so libZy3D.RIRArid.so; do
  runpath=$(readelf -d "$work/files/opt/zycnc/bin/$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [ "$runpath" = '$ORIGIN' ] || fail "$elf loads from $runpath"
done

# Installed, upgraded and removed with dpkg in a folder of its own; what the operator made stays.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg_in() { dpkg --force-not-root --force-depends --force-confold --instdir="$root" --admindir="$root/var/lib/dpkg" "$@" >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }; }
dpkg_in -i "$suite" "$dev"
bin=$root/opt/zycnc/bin
mkdir -p "$bin/config/machines" "$bin/ZyCamNC/crown" "$bin/Temp"
echo "the operator's machine" >"$bin/config/machines/1.config"
echo "the resume point" >"$bin/config/machines/1.bin"
echo "a received job" >"$bin/ZyCamNC/crown/Crown.NC"
echo "language=english" >"$bin/app.config"
echo "the operator's codes" >"$bin/config/settings-access.ini"

dpkg-deb -R "$suite" "$work/next"
sed -i 's/^Version: 1.0.0$/Version: 1.0.1/' "$work/next/DEBIAN/control"
echo "; next" >>"$work/next/opt/zycnc/bin/config/settings-access.ini"
echo "; next" >>"$work/next/opt/zycnc/bin/config/zycnc41.config"
dpkg-deb -Zgzip -z1 -b "$work/next" "$work/zycnc_1.0.1.deb" >/dev/null
dpkg_in -i "$work/zycnc_1.0.1.deb"
[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Version}' zycnc)" = 1.0.1 ] || fail "no upgrade"
[ "$(tail -n 1 "$bin/config/zycnc41.config")" = "; next" ] || fail "the upgrade did not bring the new zycnc41.config"
kept() {
  [ "$(cat "$bin/config/machines/1.config")" = "the operator's machine" ] || fail "$1: machine record lost"
  [ "$(cat "$bin/config/machines/1.bin")" = "the resume point" ] || fail "$1: resume point lost"
  [ "$(cat "$bin/ZyCamNC/crown/Crown.NC")" = "a received job" ] || fail "$1: received job lost"
  [ "$(cat "$bin/app.config")" = "language=english" ] || fail "$1: settings lost"
  [ "$(cat "$bin/config/settings-access.ini")" = "the operator's codes" ] || fail "$1: access codes lost"
}
kept "upgrade"
dpkg_in -r zycnc-dev zycnc
kept "removal"
[ ! -e "$bin/ZyCNC" ] && [ ! -e "$root/usr/bin/zycnc" ] || fail "the removal left the programs"
echo "ok"
