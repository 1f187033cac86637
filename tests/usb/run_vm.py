#!/usr/bin/env python3
"""Boots the guest under QEMU and serves it while guest_tests.sh runs there: plays the sensor
behind QEMU's emulated FTDI adapter, unplugs and plugs that adapter in again over QMP when the
guest asks, and prints each result. Its last line is "N passed, N failed".

    run_vm.py --kernel K --initrd I --repo R --build B --scratch DIR [--accel kvm|tcg]
              [--limit SECONDS]

Exits 0 when every case passed, 1 otherwise.
"""

import argparse
import json
import os
import select
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sensor_player  # noqa: E402

SENSOR = ["driver=usb-serial", "bus=xhci.0", "chardev=line", "id=sensor"]


class Qmp:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.buffer = b""
        self.receive()  # the greeting
        self.command("qmp_capabilities")

    def receive(self, timeout=30):
        end = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.sock], [], [], left)[0]:
                raise TimeoutError("QMP did not answer")
            data = self.sock.recv(65536)
            if not data:
                raise EOFError("QMP closed")
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def command(self, name, **arguments):
        self.sock.sendall(json.dumps({"execute": name, "arguments": arguments}).encode() + b"\n")
        while True:
            message = self.receive()
            if "return" in message:
                return message["return"]
            if "error" in message:
                raise RuntimeError(f"{name}: {message['error']}")

    def unplug(self):
        self.command("device_del", id="sensor")
        # Gone only once the guest has let go of it: a plug before that would clash.
        while True:
            message = self.receive()
            if message.get("event") == "DEVICE_DELETED" and message["data"].get("device") == "sensor":
                return

    def plug(self):
        arguments = dict(a.split("=", 1) for a in SENSOR)
        self.command("device_add", **arguments)


def play_ftdi(path, scratch):
    player = sensor_player.Player(scratch, "ftdi")
    while True:
        try:
            sensor_player.serve_socket(player, path)
        except OSError:
            pass
        time.sleep(0.05)


def boot(args, accel, log):
    qmp_path = os.path.join(args.scratch, "qmp.sock")
    line_path = os.path.join(args.scratch, "line.sock")
    for p in (qmp_path, line_path):
        if os.path.exists(p):
            os.unlink(p)
    if accel == "kvm":
        machine = ["-accel", "kvm", "-cpu", "host"]
    else:
        machine = ["-accel", "tcg,thread=multi", "-cpu", "max"]
    command = ["qemu-system-x86_64", *machine, "-smp", "2", "-m", "1024",
               "-nodefaults", "-no-reboot", "-display", "none", "-serial", "stdio",
               "-kernel", args.kernel, "-initrd", args.initrd,
               "-append", "console=ttyS0 quiet loglevel=1 panic=-1 rdinit=/init"
               f" tavelin.repo={args.repo} tavelin.build={args.build} tavelin.only={args.only}",
               "-qmp", f"unix:{qmp_path},server=on,wait=off",
               "-chardev", f"socket,id=line,path={line_path},server=on,wait=off",
               "-device", "qemu-xhci,id=xhci", "-device", ",".join(SENSOR),
               "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,"
               "multidevs=remap",
               "-virtfs", f"local,path={args.scratch},mount_tag=shared,security_model=none,"
               "multidevs=remap"]
    log.write(" ".join(command) + "\n")
    guest = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    return guest, qmp_path, line_path


def lines_of(guest, deadline):
    """The console's lines, until it ends or the deadline passes."""
    buffer = b""
    fd = guest.stdout.fileno()
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return
        if not select.select([fd], [], [], min(left, 1.0))[0]:
            yield None  # nothing yet: lets the caller look at the time
            continue
        data = os.read(fd, 65536)
        if not data:
            if buffer:
                yield buffer.decode(errors="replace")
            return
        buffer += data
        while b"\n" in buffer:
            line, buffer = buffer.split(b"\n", 1)
            yield line.decode(errors="replace").rstrip("\r")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--kernel", "--initrd", "--repo", "--build", "--scratch"):
        parser.add_argument(name, required=True)
    parser.add_argument("--accel", action="append", default=[])
    parser.add_argument("--limit", type=float, default=330)
    # ADAPTER.CASE,...: only these (while working on one).
    parser.add_argument("--only", default="")
    # Seconds spent before this started (installing, unpacking, building): in the time shown.
    parser.add_argument("--prepared-in", type=float, default=0)
    args = parser.parse_args()
    started = time.monotonic()
    end = started + args.limit
    log = open(os.path.join(args.scratch, "console.log"), "w")

    passed, failed, planned = 0, 0, None
    line_path = os.path.join(args.scratch, "line.sock")
    threading.Thread(target=play_ftdi, args=(line_path, args.scratch), daemon=True).start()
    for accel in args.accel or ["tcg"]:
        guest, qmp_path, line_path = boot(args, accel, log)
        qmp = None
        booted = False
        # A processor that offers no working virtualisation never leaves the firmware under
        # KVM: a boot that says nothing within this time is given up for the next way.
        boot_limit = time.monotonic() + (20 if accel == "kvm" else 90)
        for line in lines_of(guest, end):
            if line is None:
                if not booted and time.monotonic() > boot_limit:
                    break
                continue
            log.write(line + "\n")
            log.flush()
            if not line.startswith("@@"):
                continue
            word, _, rest = line[2:].partition(" ")
            if word == "booted":
                booted = True
                print(f"usb-drivers: guest up under {accel} in {time.monotonic() - started:.0f} s",
                      flush=True)
                qmp = Qmp(qmp_path, time.monotonic() + 10)
            elif word == "plan":
                planned = int(rest)
            elif word in ("unplug", "plug"):
                # A request that fails shows in the guest, as a node that does not go or come.
                try:
                    qmp.unplug() if word == "unplug" else qmp.plug()
                except (OSError, RuntimeError, EOFError) as error:
                    print(f"usb-drivers: {word}: {error}", flush=True)
            elif word == "pass":
                passed += 1
                print(f"pass {rest}", flush=True)
            elif word == "fail":
                failed += 1
                print(f"FAIL {rest}", flush=True)
            elif word == "fatal":
                print(f"usb-drivers: {rest}", flush=True)
            elif word == "end":
                break
        guest.kill()
        guest.wait()
        if booted:
            break
        print(f"usb-drivers: no boot under {accel}", flush=True)

    if planned is None:
        print("usb-drivers: the guest never started its tests (console.log in the scratch folder)")
        planned = passed + failed + 1
    if passed + failed < planned:
        print(f"usb-drivers: {planned - passed - failed} cases did not run (time limit or crash)")
        failed = planned - passed
    if failed:
        print(f"usb-drivers: the guest's console and the players' logs are kept in {args.scratch}")
    print(f"usb-drivers: {time.monotonic() - started + args.prepared_in:.0f} s in all, "
          f"{args.prepared_in:.0f} s of it before the guest started")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
