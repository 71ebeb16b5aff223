"""Builds the extension module with the project's CMake and puts it, with the
libridgepak64 it runs on, into the package. RIDGEPAK_BUILD_DIR names a configured build
folder to reuse (default: build/release of the source tree when it is configured, else
build/python of it, configured here)."""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("RIDGEPAK_BUILD_DIR")
        if not build:
            release = os.path.join(ROOT, "build", "release")
            build = release if os.path.exists(os.path.join(release, "CMakeCache.txt")) else os.path.join(ROOT, "build", "python")
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                                   "-DRIDGEPAK_TESTS=OFF", "-DRIDGEPAK_BENCH=OFF", f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", "ridgepak_python"])
        target = os.path.dirname(self.get_ext_fullpath(ext.name))
        os.makedirs(target, exist_ok=True)
        [module] = glob.glob(os.path.join(build, "python", "ridgepak", "_ridgepak*.so"))
        shutil.copy2(module, self.get_ext_fullpath(ext.name))
        # The library under its soname, found through the module's $ORIGIN run path.
        library = os.path.realpath(os.path.join(build, "api", "libridgepak64.so"))
        shutil.copy2(library, os.path.join(target, "libridgepak64.so.0"))


setup(ext_modules=[Extension("ridgepak._ridgepak", sources=[])], cmdclass={"build_ext": CMakeBuild})
