"""The Python package's build backend (PEP 517): CMake builds the tree, the
backend lays the Python package and the libraries it loads out as a wheel.

Needs nothing beyond the standard library, CMake and the build's own
dependencies, so `pip install --no-build-isolation .` and
`python3 -m build --wheel --no-isolation` work without a network.

In the wheel the package carries its libraries: dcafft/lib/ holds
libdcafft-convert.so.0 and the module libdcafft.so.0, dcafft/lib/dcafft/
the host libraries and the formats' plugins (libdcafft-sheets.so,
libdcafft-editable.so, PDF/A's pass libdcafft-pdfa.so: as lib/ and
lib/dcafft/ of an installed tree, so their own run paths hold and the
library finds the plugins beside itself), and the extension finds them
through $ORIGIN/lib.

Settings (pip's --config-settings, build's -C, or the environment):
    build-dir  DCAFFT_BUILD_DIR  a CMake build folder to use (built again when
                                 out of date, configured when new); default
                                 build-wheel/ in the source tree
    jobs       DCAFFT_BUILD_JOBS parallel jobs for the build
"""
import base64
import hashlib
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
try:
    import tomllib
except ImportError:  # before Python 3.11
    import tomli as tomllib
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def _project():
    with open(SOURCE / "pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    header = (SOURCE / "interface" / "filter_api.h").read_text(encoding="utf-8")
    # The release number is kept once, in the module's public header.
    project["version"] = re.search(r'#define DCAFFT_VERSION_STRING "([0-9.]+)"', header).group(1)
    return project


def _metadata(project):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}",
             f"Summary: {project['description']}", f"Requires-Python: {project['requires-python']}",
             f"License: {project['license']['text']}"]
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = (SOURCE / project["readme"]).read_text(encoding="utf-8")
    return "\n".join(lines + ["Description-Content-Type: text/markdown", "", readme])


def _tag():
    # This interpreter and platform only: the extension is built for them.
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{interpreter}-{platform}"


def _setting(config_settings, name, variable):
    value = (config_settings or {}).get(name) or os.environ.get(variable)
    return value or None


def _dist_info(project):
    return f"{project['name']}-{project['version']}.dist-info"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    project = _project()
    folder = pathlib.Path(metadata_directory) / _dist_info(project)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_text(_metadata(project), encoding="utf-8")
    return folder.name


def _cmake(*args):
    subprocess.run(["cmake", *map(str, args)], check=True, stdout=sys.stderr)


def _built_tree(config_settings, staging):
    """Builds with CMake and installs into staging; the installed Python
    package's folder."""
    build = pathlib.Path(_setting(config_settings, "build-dir", "DCAFFT_BUILD_DIR") or SOURCE / "build-wheel")
    if not (build / "CMakeCache.txt").exists():
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        _cmake("-S", SOURCE, "-B", build, *generator, "-DCMAKE_BUILD_TYPE=Release",
               f"-DPython_EXECUTABLE={sys.executable}", "-DDCAFFT_TESTS=OFF", "-DDCAFFT_BENCH=OFF")
    jobs = _setting(config_settings, "jobs", "DCAFFT_BUILD_JOBS") or str(os.cpu_count() or 1)
    _cmake("--build", build, "--parallel", jobs)
    _cmake("--install", build, "--prefix", staging)
    extensions = sorted(pathlib.Path(staging).rglob("dcafft/_dcafft*.so"))
    if not extensions:
        raise RuntimeError(f"{build} installs no Python extension: configured with -DDCAFFT_PYTHON=OFF?")
    return extensions[0].parent


def _wheel_files(staging, package):
    """{name in the wheel: file}: the package, and the libraries it loads
    under dcafft/lib/ (each by the name it is loaded by)."""
    files = {f"dcafft/{p.relative_to(package)}": p for p in sorted(package.rglob("*"))
             if p.is_file() and "__pycache__" not in p.parts}
    lib = pathlib.Path(staging) / "lib"
    for p in sorted(lib.glob("*.so.0")) + sorted((lib / "dcafft").glob("*.so")):
        files[f"dcafft/lib/{p.relative_to(lib)}"] = p.resolve()
    return files


def _record_line(name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    project = _project()
    tag = _tag()
    name = f"{project['name']}-{project['version']}-{tag}.whl"
    info = _dist_info(project)
    with tempfile.TemporaryDirectory() as staging:
        package = _built_tree(config_settings, staging)
        extension = next(package.glob("_dcafft*.so"))
        _cmake(f"-DFILE={extension}", "-P", SOURCE / "packaging" / "python" / "wheel_rpath.cmake")
        contents = {wheel_name: path.read_bytes() for wheel_name, path in _wheel_files(staging, package).items()}
    contents[f"{info}/METADATA"] = _metadata(project).encode()
    contents[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: dcafft build_backend\n"
                                 f"Root-Is-Purelib: false\nTag: {tag}\n").encode()
    contents[f"{info}/LICENSE"] = (SOURCE / "LICENSE").read_bytes()
    record = [_record_line(n, d) for n, d in contents.items()] + [f"{info}/RECORD,,"]
    contents[f"{info}/RECORD"] = ("\n".join(record) + "\n").encode()
    path = pathlib.Path(wheel_directory) / name
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for wheel_name, data in contents.items():
            entry = zipfile.ZipInfo(wheel_name, date_time=(2020, 1, 1, 0, 0, 0))
            executable = wheel_name.endswith(".so") or ".so." in wheel_name
            entry.external_attr = (0o755 if executable else 0o644) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


def _source_files():
    try:
        listed = subprocess.run(["git", "-C", str(SOURCE), "ls-files", "-z"], capture_output=True, check=True)
        return [n for n in listed.stdout.decode().split("\0") if n and (SOURCE / n).is_file()]
    except (OSError, subprocess.CalledProcessError):
        # Not a git checkout (an unpacked sdist): everything but builds.
        return [str(p.relative_to(SOURCE)) for p in sorted(SOURCE.rglob("*"))
                if p.is_file() and not p.relative_to(SOURCE).parts[0].startswith(("build", ".git"))]


def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    top = f"{project['name']}-{project['version']}"
    path = pathlib.Path(sdist_directory) / f"{top}.tar.gz"
    with tarfile.open(path, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name in _source_files():
            if name != "PKG-INFO":
                sdist.add(SOURCE / name, f"{top}/{name}", recursive=False)
        data = _metadata(project).encode()
        entry = tarfile.TarInfo(f"{top}/PKG-INFO")
        entry.size = len(data)
        sdist.addfile(entry, io.BytesIO(data))
    return path.name
