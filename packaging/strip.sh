#!/bin/sh
# SPDX-License-Identifier: MIT
# Strips the way Debian's own packages are stripped: also the compiler's notes.
exec strip --remove-section=.comment --remove-section=.note "$@"
