# SPDX-License-Identifier: MIT
# Runs a Windows tool through Wine's cmd with a settings folder of the
# test's own; sourced. Drive Z: is the Linux root: no Wine process is asked
# for a path, which, failing, would leave cmd to run a command of its own by
# the tool's arguments.

# windows_path PATH: PATH as Windows names it.
windows_path() { echo "Z:$1" | tr / '\\'; }

# windows_command APPDATA EXE ARGS: EXE with ARGS, its APPDATA folder
# APPDATA. Wine sets APPDATA from the prefix's profile over the environment
# given it, so the folder is set inside the Windows side.
windows_command() {
  appdata=$(windows_path "$1") windows_exe=$(windows_path "$2")
  shift 2
  wine cmd /c "set APPDATA=$appdata&& $windows_exe $*"
}
