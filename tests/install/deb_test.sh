#!/usr/bin/env bash
# `cpack -G DEB` makes veltrane_1.0_<arch>.deb whose control data names a
# maintainer, a description, bash-completion as a recommendation and the libraries the binary links (computed by
# dpkg-shlibdeps), which carries its copyright file and changelog, in which
# lintian finds no error, and whose unpacked binary runs. Skipped (77)
# without the Debian package tools.
set -euo pipefail
build=$1
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps file lintian; do
  command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2; exit 1
fi
deb="$out/veltrane_1.0_$(dpkg --print-architecture).deb"
if [ ! -f "$deb" ]; then
  echo "no $(basename "$deb"); cpack made:" >&2; ls "$out" >&2; exit 1
fi

status=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = veltrane ] || { echo "Package: $(field Package)" >&2; status=1; }
[ "$(field Version)" = 1.0 ] || { echo "Version: $(field Version)" >&2; status=1; }
[[ $(field Maintainer) == ?*\ \<?*@?*\> ]] || { echo "Maintainer: $(field Maintainer)" >&2; status=1; }
[ "$(field Description | wc -l)" -ge 2 ] || { echo "Description: $(field Description)" >&2; status=1; }
# The bash completion is loaded only by bash-completion.
[[ $(field Recommends) =~ (^|, )bash-completion( |,|$) ]] || { echo "Recommends: $(field Recommends)" >&2; status=1; }

# One package for each library the binary links, whatever its version.
depends=$(field Depends)
for package in 'libc6' 'libstdc\+\+6' 'libexpat1' 'zlib1g' 'libbz2-1\.0' 'liblzma5' 'libzstd1' \
               'libdeflate0' 'libpcre2-8-0' 'libicu[0-9]+'; do
  if ! grep -Eq "(^|, )${package}(t64)?( |,|$)" <<<"$depends"; then
    echo "Depends lacks ${package}: $depends" >&2; status=1
  fi
done

dpkg-deb -x "$deb" "$out/root"
for path in usr/bin/veltrane usr/share/man/man1/veltrane.1.gz usr/share/man/ko/man1/veltrane.1.gz \
            usr/share/bash-completion/completions/veltrane usr/share/zsh/vendor-completions/_veltrane \
            usr/share/doc/veltrane/README.md usr/share/doc/veltrane/LICENSE \
            usr/share/doc/veltrane/copyright usr/share/doc/veltrane/changelog.gz; do
  [ -f "$out/root/$path" ] || { echo "the package lacks $path" >&2; status=1; }
done
# Debian's own check of the package: no error. Warnings are shown, not failed on.
if ! lintian --fail-on error --no-tag-display-limit "$deb" >"$out/lintian.log" 2>&1; then
  echo "lintian:" >&2; cat "$out/lintian.log" >&2; status=1
fi
version=$("$out/root/usr/bin/veltrane" --version) || status=1
[ "$version" = "Veltrane 1.0" ] || { echo "packaged veltrane --version: $version" >&2; status=1; }
exit $status
