#!/usr/bin/env bash
# Lists every include between the folders of src/ads/ that runs upward (a
# folder using one above it); prints nothing and exits 0 when there is none.
cd "$(dirname "$0")/.."
rank() { case $1 in banner) echo 5;; screens) echo 4;; messages) echo 3;; foundation) echo 2;; signals) echo 1;; *) echo 0;; esac; }
bad=0
while IFS=: read -r file _ inc; do
  from=$(echo "$file" | cut -d/ -f3); to=$(echo "$inc" | sed -E 's#.*"ads/([a-z]+)/.*#\1#')
  if [ "$(rank "$to")" -gt "$(rank "$from")" ]; then echo "$file includes $to/: upward"; bad=1; fi
done < <(grep -rn '#include "ads/' src/ads)
exit $bad
