#!/usr/bin/env python3
"""The scale run: a million entries in one folder, emptied by binit into a
throwaway HOME/XDG_DATA_HOME under WORK. Checks that every entry went, with
its info file, and prints the wall time and the peak memory next to the
bytes of paths the request carries. The test suite runs the same case with
100,000 entries (tests/e2e/hostile.py); this one is a measurement.
Usage: million_folder.py BINIT WORK [COUNT]"""
import os
import subprocess
import sys
import time


def main():
    binit, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    space = os.path.join(work, "million-folder")
    subprocess.run(["rm", "-rf", space], check=True)
    tree = os.path.join(space, "T")
    home = os.path.join(space, "home")
    data = os.path.join(home, ".local", "share")
    trash = os.path.join(data, "Trash")
    os.makedirs(tree)
    os.makedirs(home)
    fd = os.open(tree, os.O_RDONLY)
    for i in range(count):
        os.close(os.open("f%07d" % i, os.O_WRONLY | os.O_CREAT, 0o644,
                         dir_fd=fd))
    os.close(fd)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data)
    for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(variable, None)

    peak = os.path.join(space, "peak")
    began = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak, binit,
                           tree], input=b"y\n", capture_output=True, env=env)
    seconds = time.perf_counter() - began
    left = len(os.listdir(tree))
    infos = len(os.listdir(os.path.join(trash, "info")))
    files = len(os.listdir(os.path.join(trash, "files")))
    path_bytes = count * (len(tree) + len("/f0000000") + 1)
    print("%d entries in one folder: %.1f s, peak RSS %.1f MiB for %.1f MiB "
          "of paths" % (count, seconds,
                        int(open(peak).read().split()[-1]) / 1024.0,
                        path_bytes / 1048576.0))
    subprocess.run(["rm", "-rf", space], check=True)
    if done.returncode != 0 or left or infos != count or files != count:
        print("FAILED: exit code %d, %d left in the folder, %d info files, "
              "%d in files/: %s" % (done.returncode, left, infos, files,
                                    done.stderr[-300:]))
        sys.exit(1)
    print("all %d in the trash, each with its info file" % count)


if __name__ == "__main__":
    main()
