#!/usr/bin/env python3
"""Plays a Tavelin sensor on a byte stream: a Unix socket (the host end of QEMU's emulated FTDI
adapter) or a tty (the gadget side of a USB CDC-ACM link).

    sensor_player.py --socket PATH | --tty PATH  --dir DIR --name NAME

It answers 08 with 09, 06 with a list (STX, names each ended by LF, ETX) and a configuration
frame (SOH name EOT password EOT period ETX) with its verdict. What it does is read from
DIR/NAME.mode at each request, one word:
    accept        (or no file) the list in full, 06 to a frame
    refuse        15 to a frame
    stall-list    no answer to 06 (a sensor still scanning its radio)
    hold-verdict  no verdict at all
Each event is a line appended to DIR/NAME.log: "probe", "list", "frame HEX" (the frame's bytes in
hex, exactly as they arrived), "open" and "closed" (the line came or went).
"""

import argparse
import os
import socket
import sys
import termios
import time
import tty

NETWORKS = [b"Livebox-2C4D", "Café du Port".encode()]


class Player:
    def __init__(self, folder, name):
        self.log_path = os.path.join(folder, name + ".log")
        self.mode_path = os.path.join(folder, name + ".mode")
        self.frame = None
        self.separators = 0

    def mode(self):
        try:
            with open(self.mode_path) as f:
                return f.read().strip() or "accept"
        except OSError:
            return "accept"

    def note(self, line):
        with open(self.log_path, "a") as f:
            f.write(line + "\n")

    def take(self, data):
        """The answer to the bytes received."""
        out = b""
        for byte in data:
            if self.frame is not None:
                self.frame.append(byte)
                if byte == 0x04:
                    self.separators += 1
                elif byte == 0x03 and self.separators >= 2:
                    frame, self.frame = bytes(self.frame), None
                    self.note("frame " + frame.hex())
                    mode = self.mode()
                    if mode == "refuse":
                        out += b"\x15"
                    elif mode != "hold-verdict":
                        out += b"\x06"
                elif len(self.frame) > 4096:
                    self.frame = None
                continue
            if byte == 0x08:
                self.note("probe")
                out += b"\x09"
            elif byte == 0x06:
                self.note("list")
                if self.mode() != "stall-list":
                    out += b"\x02" + b"".join(n + b"\n" for n in NETWORKS) + b"\x03"
            elif byte == 0x01:
                self.frame = bytearray([byte])
                self.separators = 0
        return out


def serve_socket(player, path):
    # QEMU is the server; it may not listen yet.
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(path)
            break
        except OSError:
            s.close()
            time.sleep(0.05)
    player.note("open")
    while True:
        data = s.recv(4096)
        if not data:
            return
        answer = player.take(data)
        if answer:
            s.sendall(answer)


def serve_tty(player, path):
    # The gadget's tty hangs up when the gadget is unplugged; it is opened again at once and
    # waits there for the next plug.
    while True:
        try:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        except OSError:
            time.sleep(0.05)
            continue
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[2] |= termios.CLOCAL
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        player.note("open")
        try:
            while True:
                data = os.read(fd, 4096)
                if not data:
                    break
                answer = player.take(data)
                if answer:
                    os.write(fd, answer)
        except OSError:
            pass
        os.close(fd)
        player.note("closed")
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser()
    line = parser.add_mutually_exclusive_group(required=True)
    line.add_argument("--socket")
    line.add_argument("--tty")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--name", required=True)
    args = parser.parse_args()
    player = Player(args.dir, args.name)
    try:
        if args.socket:
            serve_socket(player, args.socket)
        else:
            serve_tty(player, args.tty)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
