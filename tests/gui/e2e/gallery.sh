#!/usr/bin/env bash
# Runs the widget gallery as a real program, in the light theme and the dark one: each of its
# pages must show and be saved as an image, with nothing said on the way (no error, no toolkit
# warning). Usage: gallery.sh path/to/zuv (under Xvfb).
. "$(dirname "$0")/common.sh"

for theme in Adwaita Adwaita:dark; do
	rm -f "$work"/page-*.png
	GTK_THEME=$theme timeout 300 "$zuv" "$here/gallery.zuv" "$work" > "$work/out.txt" 2>&1 ||
		fail "the gallery did not end well in $theme"
	[ "$(cat "$work/out.txt")" = "gallery shown" ] || fail "the gallery said more than it should in $theme"
	for n in 1 2 3 4; do
		[ -s "$work/page-$n.png" ] || fail "page $n was not saved in $theme"
	done
done
echo "ok"
