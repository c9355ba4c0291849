import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import provision  # noqa: E402

COMMANDS = {"debs": provision.debs, "venv": provision.venv, "pixtra": provision.install_pixtra}
command, *args = sys.argv[1:]
if command not in COMMANDS:
    sys.exit(f"unknown command {command}: {', '.join(COMMANDS)}")
COMMANDS[command](*args)
