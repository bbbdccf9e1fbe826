#!/usr/bin/env bash
# The ThreadSanitizer run of tools/sanitize.sh.
exec bash "$(dirname "${BASH_SOURCE[0]}")/sanitize.sh" thread
