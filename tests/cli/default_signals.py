#!/usr/bin/python3
"""Runs a command with SIGINT, SIGTERM, SIGHUP and SIGPIPE at their defaults,
as a shell at a terminal runs it: test runners, and the background jobs of a
non-interactive shell, start commands with some of them ignored."""
import os
import signal
import sys

for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE):
    signal.signal(number, signal.SIG_DFL)
os.execvp(sys.argv[1], sys.argv[1:])
