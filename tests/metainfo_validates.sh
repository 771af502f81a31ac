#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Validates a metainfo file as AppStream 0.16 (Debian 12) and 1.0 (Debian 13) see it, and
# explains what they find. Without a home page (none is made up), 1.0 warns of that: the one
# warning let through, and only then; the package's lintian override says the same.
# Usage: metainfo_validates.sh METAINFO [HOMEPAGE]
set -euo pipefail
metainfo=$1
homepage=${2:-}

status=0
report=$(appstreamcli validate --no-net --explain "$metainfo" 2>&1) || status=$?
echo "$report"
[ "$status" -eq 0 ] && exit 0
others=$(echo "$report" | grep -E '^[EW]: ' | grep -v ': url-homepage-missing$' || true)
if [ -z "$homepage" ] && [ -z "$others" ] && echo "$report" | grep -q ': url-homepage-missing$'
then
    echo "(no home page is named, and none is made up)"
    exit 0
fi
echo "the metainfo does not validate"
exit 1
