import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import provision  # noqa: E402

command, *args = sys.argv[1:]
if command == "debs":
    provision.debs(*args)
elif command == "venv":
    provision.venv(*args)
elif command == "pixtra":
    provision.install_pixtra(*args)
else:
    sys.exit(f"unknown command {command}: debs, venv or pixtra")
