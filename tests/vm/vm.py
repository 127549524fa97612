#!/usr/bin/python3
"""End-to-end runs of tolvane-install-engine in QEMU.

A live-like Debian 12 system (built once with debootstrap and cached) boots with UEFI firmware, runs
the engine with --apply onto a blank disk and hands its log back; then the installed disk boots on its
own with fresh firmware variables, the encrypted root is unlocked and the new user logs in, all through
the emulated keyboard, and a check read from a second disk reports the installed files on the serial
port.

    vm.py --engine PATH [--floor] [--keep] [SCENARIO|all]…
"""

import argparse
import base64
import fcntl
import hashlib
import io
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
OVMF = '/usr/share/OVMF'
FW_PLAIN = (f'{OVMF}/OVMF_CODE_4M.fd', f'{OVMF}/OVMF_VARS_4M.fd')
FW_SECURE = (f'{OVMF}/OVMF_CODE_4M.secboot.fd', f'{OVMF}/OVMF_VARS_4M.ms.fd')
GIB = 1024 ** 3

STEPS = {(False, False): 73, (False, True): 83, (True, False): 79, (True, True): 89}
KEY_RE = re.compile(r'^[A-Z2-7]{5}(-[A-Z2-7]{5}){7}$')
ANSI_RE = re.compile(r'\x1b\[[0-9;]*m')

# Scenario options; the values are what a scenario passes on the engine's command line (None: left
# to the engine's default, whose value stands beside it for the checks).
SCENARIOS = {
    1: dict(title='ext4, no encryption, SATA target', bus='sata', disk='/dev/sda',
            encrypt=False, btrfs=False, user='tess', fullname='Tess.Tolvane', hostname='tolvane-one',
            locale='en_GB.UTF-8', keymap='gb', timezone='Europe/London', password='tolvane@gb1'),
    2: dict(title='btrfs, encrypted, NVMe target named by its by-id link, recovery key saved', bus='nvme',
            disk='/dev/nvme0n1', disk_arg='/dev/disk/by-id/nvme-QEMU_NVMe_Ctrl_tntarget', encrypt=True, btrfs=True, user='jonas', fullname='Jonas.Zyl',
            hostname='tolvane-two', locale='de_DE.UTF-8', keymap='de', timezone='Europe/Berlin',
            password='geheim-yz7', passphrase='zyklop-tolvane-42', reckey_out=True, premount='/media/old'),
    3: dict(title='Secure Boot on: preflight fails, the disk stays as it was', bus='virtio',
            disk='/dev/vdb', encrypt=True, btrfs=False, user='sam', fullname='', hostname='tolvane-sb',
            locale='en_GB.UTF-8', keymap='gb', timezone='Europe/London', password='secure-boot-3',
            secure_boot=True),
    4: dict(title='failing step mid-run (damaged root image), then a good run on the same disk',
            bus='virtio', disk='/dev/vdb', encrypt=True, btrfs=False, user=None, fullname=None,
            hostname=None, locale=None, keymap=None, timezone=None, password='tolvane-4x',
            damaged_first=True),
}
DEFAULTS = dict(user='tolvane', fullname='', hostname='tolvane', locale='en_GB.UTF-8', keymap='gb',
                timezone='Europe/London')


class Failure(Exception):
    pass


# With --budget, no wait runs past this moment, so a run that CI would cut off still says where it was.
BUDGET_END = None


def deadline_for(timeout):
    """The deadline of a wait of `timeout` seconds, and the message its expiry gives."""
    end = time.time() + timeout
    if BUDGET_END is not None and BUDGET_END < end:
        return BUDGET_END, 'timed out: the run\'s time budget (--budget) ran out'
    return end, f'timed out after {timeout}s'


def log(msg):
    print(f'[{time.strftime("%H:%M:%S")}] {msg}', flush=True)


# ---------------------------------------------------------------------------------------------
# The cached image


def cache_root():
    base = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
    return os.path.join(base, 'tolvane', 'vm')


def digest(paths, extra=''):
    h = hashlib.sha256(extra.encode())
    for p in paths:
        h.update(p.encode() + b'\0')
        with open(os.path.join(HERE, p), 'rb') as f:
            h.update(f.read())
    return h.hexdigest()[:16]


def image_keys(variant=''):
    tree_key = digest(['build-tree.sh', 'packages.sh'])
    return tree_key, digest(['build-image.sh', 'packages.sh', 'guest/tolvane-vm-job',
                             'guest/tolvane-vm-job.service'], tree_key + variant)


def ensure_image(variant=''):
    """Returns the folder with live.img, building the tree and the image when their inputs changed."""
    root = cache_root()
    os.makedirs(root, exist_ok=True)
    tree_key, image_key = image_keys(variant)
    tree = os.path.join(root, f'tree-{tree_key}')
    image = os.path.join(root, f'image-{image_key}')
    with open(os.path.join(root, 'lock'), 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(image):
            if not os.path.isdir(tree):
                log(f'building the test system with debootstrap (once; cached in {tree})')
                t0 = time.time()
                subprocess.run([os.path.join(HERE, 'build-tree.sh'), tree], check=True)
                log(f'tree built in {time.time() - t0:.0f}s')
            log(f'packing the live disk and the root image into {image}')
            t0 = time.time()
            subprocess.run([os.path.join(HERE, 'build-image.sh'), tree, image] + ([variant] if variant else []),
                           check=True)
            log(f'image built in {time.time() - t0:.0f}s')
        for name in os.listdir(root):  # what older inputs built
            p = os.path.join(root, name)
            if name.endswith('.partial') or (name.startswith('tree-') and p != tree):
                shutil.rmtree(p, ignore_errors=True)
            elif name.startswith('image-') and p != image:  # older inputs, or the other variant
                other = os.path.join(p, 'inputs')
                if not os.path.exists(other) or open(other).read().split()[0] != tree_key:
                    shutil.rmtree(p, ignore_errors=True)
        with open(os.path.join(image, 'inputs'), 'w') as f:
            f.write(f'{tree_key} {variant}\n')
    return image


# ---------------------------------------------------------------------------------------------
# Passed runs, remembered as a build system remembers a test's result

def green_dir():
    return os.path.join(os.path.dirname(cache_root()), 'vm-green')


def run_key(scenarios, variant=''):
    """A hash of everything a scenario's outcome depends on: the engine's and the shared sources, this
    folder, the build's flags and compiler, the test image's key and the scenarios themselves."""
    h = hashlib.sha256(f'{sorted(scenarios)} {variant} {image_keys(variant)[1]}\n'.encode())
    files = []
    for folder, skip in (('apps/tolvane-install/engine', 'tests'), ('apps/tolvane-install/common', None),
                         ('tests/vm', '__pycache__')):
        for dirpath, dirnames, names in os.walk(os.path.join(TOP, folder)):
            dirnames[:] = sorted(d for d in dirnames if d != skip)
            files += [os.path.join(dirpath, n) for n in sorted(names)]
    for path in files:
        with open(path, 'rb') as f:
            h.update(os.path.relpath(path, TOP).encode() + b'\0' + f.read() + b'\0')
    # The build's flags: how ./dev vm-test configures it, and the top CMakeLists.txt without its list
    # of subprojects, which grows with every new package.
    with open(os.path.join(TOP, 'dev'), 'rb') as f:
        dev = f.read()
    start = dev.find(b'\n  vm-test)')
    h.update(dev[start:dev.find(b';;', start)])
    with open(os.path.join(TOP, 'CMakeLists.txt'), 'rb') as f:
        h.update(b''.join(l for l in f if not l.lstrip().startswith(b'add_subdirectory(')))
    cc = subprocess.run(['c++', '--version'], capture_output=True, text=True)
    h.update(cc.stdout.split('\n')[0].encode())
    return h.hexdigest()[:20]


# ---------------------------------------------------------------------------------------------
# QEMU


_kvm = None


def kvm_works():
    """KVM counts only when the firmware really runs under it (on some hosts it dies inside OVMF)."""
    global _kvm
    if _kvm is not None:
        return _kvm
    _kvm = False
    if os.environ.get('TN_VM_ACCEL') == 'tcg' or not os.access('/dev/kvm', os.R_OK | os.W_OK):
        return _kvm
    d = os.path.join(TOP, 'build', 'vm')
    os.makedirs(d, exist_ok=True)
    vars_copy, serial = os.path.join(d, 'kvm-probe.vars'), os.path.join(d, 'kvm-probe.serial')
    shutil.copyfile(FW_PLAIN[1], vars_copy)
    if os.path.exists(serial):
        os.unlink(serial)
    out = open(os.path.join(d, 'kvm-probe.out'), 'w+')
    p = subprocess.Popen(['qemu-system-x86_64', '-machine', 'q35', '-accel', 'kvm', '-cpu', 'host',
                          '-m', '256', '-display', 'none', '-nic', 'none', '-monitor', 'none',
                          '-drive', f'if=pflash,format=raw,unit=0,readonly=on,file={FW_PLAIN[0]}',
                          '-drive', f'if=pflash,format=raw,unit=1,file={vars_copy}',
                          '-serial', f'file:{serial}'],
                         stdout=out, stderr=subprocess.STDOUT)
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None:
        time.sleep(0.5)
        out.seek(0)
        if 'KVM internal error' in out.read():
            break
        try:
            with open(serial, 'rb') as f:
                if b'BdsDxe' in f.read():
                    _kvm = True
                    break
        except OSError:
            pass
    if p.poll() is None:
        p.kill()
    p.wait()
    out.close()
    return _kvm


class QMP:
    def __init__(self, path, deadline):
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.time() > deadline:
                    raise Failure('QEMU monitor socket never appeared')
                time.sleep(0.2)
        self.file = self.sock.makefile('rwb', buffering=0)
        self._read()
        self.cmd('qmp_capabilities')

    def _read(self):
        while True:
            line = self.file.readline()
            if not line:
                raise Failure('QEMU monitor closed')
            msg = json.loads(line)
            if 'event' not in msg:
                return msg

    def cmd(self, name, **args):
        self.file.write(json.dumps({'execute': name, 'arguments': args}).encode() + b'\n')
        msg = self._read()
        if 'error' in msg:
            raise Failure(f'QEMU {name}: {msg["error"].get("desc")}')
        return msg.get('return')

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


# Keyboard layouts: character -> the keys (QEMU key codes) that type it under that console layout.
US_KEYS = {c: (c,) for c in 'abcdefghijklmnopqrstuvwxyz0123456789'}
US_KEYS.update({c.upper(): ('shift', c) for c in 'abcdefghijklmnopqrstuvwxyz'})
US_KEYS.update({' ': ('spc',), '\n': ('ret',), '-': ('minus',), '_': ('shift', 'minus'),
                '/': ('slash',), '.': ('dot',), ',': ('comma',), '>': ('shift', 'dot'),
                '<': ('shift', 'comma'), '@': ('shift', '2'), ':': ('shift', 'semicolon'),
                ';': ('semicolon',), '=': ('equal',), '+': ('shift', 'equal')})
LAYOUTS = {
    'us': dict(US_KEYS),
    'gb': dict(US_KEYS, **{'@': ('shift', 'apostrophe'), '"': ('shift', '2'),
                           '#': ('backslash',), '|': ('shift', 'less')}),
    'de': dict(US_KEYS, **{'y': ('z',), 'z': ('y',), 'Y': ('shift', 'z'), 'Z': ('shift', 'y'),
                           '-': ('slash',), '_': ('shift', 'slash'), '/': ('shift', '7'),
                           '>': ('shift', 'less'), '<': ('less',), ':': ('shift', 'dot'),
                           ';': ('shift', 'comma'), '@': ('alt_r', 'q'), '+': ('bracket_right',)}),
}


def png(path, width, height, rgb):
    rows = b''.join(b'\0' + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
                + chunk(b'IDAT', zlib.compress(rows, 6)) + chunk(b'IEND', b''))


class Machine:
    """One QEMU run: firmware with fresh variables, disks, serial console to a file, QMP."""

    def __init__(self, name, workdir, secure_boot=False, memory=3072, cpus=4):
        self.name, self.dir = name, workdir
        self.label = f'{os.path.basename(workdir)} {name}'
        self.secure_boot, self.memory, self.cpus = secure_boot, memory, cpus
        self.drives = []
        self.serial = os.path.join(workdir, f'{name}.serial')
        self.qmp_path = os.path.join(workdir, f'{name}.qmp')
        self.trace = open(os.path.join(workdir, f'{name}.trace'), 'w')
        self.proc = self.qmp = None
        self.serial_pos = 0
        self.last_cpu = self.last_rd = None
        self.last_screen = None
        self.started = None

    def add_drive(self, path, bus, serial, fmt='raw', cache='writeback'):
        self.drives.append((path, bus, serial, fmt, cache))

    def start(self):
        code, vars_src = FW_SECURE if self.secure_boot else FW_PLAIN
        vars_copy = os.path.join(self.dir, f'{self.name}.vars')
        shutil.copyfile(vars_src, vars_copy)
        for p in (self.serial, self.qmp_path):
            if os.path.exists(p):
                os.unlink(p)
        kvm = kvm_works()
        args = ['qemu-system-x86_64', '-machine', 'q35,smm=on' if self.secure_boot else 'q35',
                '-accel', 'kvm' if kvm else 'tcg,thread=multi', '-cpu', 'host' if kvm else 'max',
                '-m', str(self.memory), '-smp', str(self.cpus),
                '-drive', f'if=pflash,format=raw,unit=0,readonly=on,file={code}',
                '-drive', f'if=pflash,format=raw,unit=1,file={vars_copy}',
                '-display', 'none', '-vga', 'std', '-nic', 'none', '-no-reboot',
                '-chardev', f'file,id=ser0,path={self.serial}', '-serial', 'chardev:ser0',
                '-qmp', f'unix:{self.qmp_path},server=on,wait=off']
        if self.secure_boot:
            args += ['-global', 'driver=cfi.pflash01,property=secure,value=on']
        for i, (path, bus, serial, fmt, cache) in enumerate(self.drives):
            args += ['-drive', f'file={path},format={fmt},if=none,id=d{i},cache={cache}']
            if bus == 'nvme':
                args += ['-device', f'nvme,serial={serial},drive=d{i}']
            elif bus == 'sata':  # the q35 chipset's own AHCI controller
                args += ['-device', f'ide-hd,bus=ide.0,drive=d{i},serial={serial}']
            else:
                args += ['-device', f'virtio-blk-pci,serial={serial},drive=d{i}']
        self.trace.write(' '.join(args) + '\n')
        self.trace.flush()
        self.proc = subprocess.Popen(args, stdout=self.trace, stderr=subprocess.STDOUT)
        self.started = time.time()
        self.qmp = QMP(self.qmp_path, time.time() + 30)
        log(f'{self.label}: QEMU started ({"KVM" if kvm else "TCG software emulation"}'
            f'{", Secure Boot" if self.secure_boot else ""})')

    def serial_text(self):
        try:
            with open(self.serial, 'rb') as f:
                return f.read().decode('utf-8', 'replace').replace('\r', '')
        except OSError:
            return ''

    def tail(self, n=40):
        return '\n'.join(self.serial_text().splitlines()[-n:])

    def screenshot(self, label):
        """Saves the screen as PNG; returns (path, width, height, pixels) or None."""
        ppm = os.path.join(self.dir, f'{self.name}.ppm')
        try:
            self.qmp.cmd('screendump', filename=ppm)
            with open(ppm, 'rb') as f:
                data = f.read()
        except (Failure, OSError):
            return None
        m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
        if not m:
            return None
        w, h = int(m.group(1)), int(m.group(2))
        pixels = data[m.end():]
        path = None
        if label:
            path = os.path.join(self.dir, f'{self.name}-{label}.png')
            png(path, w, h, pixels)
        return path, w, h, pixels

    def fail(self, phase, why):
        shot = self.screenshot('timeout' if 'timed out' in why else 'failure')
        lines = [f'{self.label}: {why} during "{phase}" after {time.time() - self.started:.0f}s']
        lines.append('last lines of the serial console:')
        lines += ['  | ' + x for x in self.tail().splitlines()] or ['  | (nothing)']
        if shot:
            lines.append(f'screen: {shot[0]}')
        raise Failure('\n'.join(lines))

    def alive(self):
        return self.proc.poll() is None

    def follow(self, echo):
        """Prints new serial lines that `echo` selects."""
        text = self.serial_text()
        new, self.serial_pos = text[self.serial_pos:], len(text)
        for line in new.splitlines():
            if echo(line):
                log(f'{self.label}: {line.strip()}')

    def wait_serial(self, pattern, timeout, phase, echo=lambda l: False):
        deadline, expired = deadline_for(timeout)
        rx = re.compile(pattern, re.M)
        while True:
            self.follow(echo)
            m = rx.search(self.serial_text())
            if m:
                return m
            if not self.alive():
                self.fail(phase, f'QEMU ended (status {self.proc.returncode})')
            if time.time() > deadline:
                self.fail(phase, expired)
            time.sleep(1)

    def wait_exit(self, timeout, phase):
        deadline, expired = deadline_for(timeout)
        while self.alive():
            if time.time() > deadline:
                self.fail(phase, expired)
            time.sleep(1)
        self.qmp.close()

    def stop(self):
        if self.proc and self.alive():
            try:
                self.qmp.cmd('quit')
            except Failure:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.qmp:
            self.qmp.close()
        self.trace.close()

    # -- watching an installed system that has no serial console --------------------------------

    def sample(self):
        """CPU seconds QEMU used, bytes read from disks, screen rows changed since the last sample."""
        with open(f'/proc/{self.proc.pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
        rd = sum(d['stats']['rd_bytes'] for d in self.qmp.cmd('query-blockstats'))
        shot = self.screenshot(None)
        changed = 0
        if shot:
            _, w, h, pixels = shot
            if self.last_screen and len(self.last_screen) == len(pixels):
                row = w * 3
                old = self.last_screen
                changed = sum(1 for y in range(h) if pixels[y * row:(y + 1) * row] != old[y * row:(y + 1) * row])
            elif self.last_screen is not None:
                changed = h
            self.last_screen = pixels
        return cpu, rd, changed

    def wait_quiet(self, seconds, timeout, phase, min_read=0):
        """Waits until the guest has been idle for `seconds`: QEMU's CPU use low, no disk reads and
        the screen unchanged but for a blinking cursor, after at least `min_read` bytes were read."""
        deadline, expired = deadline_for(timeout)
        quiet = 0
        last = None
        while True:
            if not self.alive():
                self.fail(phase, f'QEMU ended (status {self.proc.returncode})')
            t = time.time()
            cpu, rd, changed = self.sample()
            if last:
                dt = t - last[0]
                load = (cpu - last[1]) / dt
                reads = rd - last[2]
                idle = load < 0.35 and reads == 0 and changed <= 4 and rd >= min_read
                quiet = quiet + dt if idle else 0
                self.trace.write(f'{phase}: t={t - self.started:.0f} load={load:.2f} read={reads} '
                                 f'rows={changed} total_read={rd} quiet={quiet:.1f}\n')
                self.trace.flush()
                if quiet >= seconds:
                    return rd
            if t > deadline:
                self.fail(phase, expired + ' (screen never settled)')
            last = (t, cpu, rd)
            time.sleep(1)

    def read_bytes(self):
        return sum(d['stats']['rd_bytes'] for d in self.qmp.cmd('query-blockstats'))

    def type(self, text, layout):
        keys = LAYOUTS[layout]
        for ch in text:
            if ch not in keys:
                raise Failure(f'no key for {ch!r} in layout {layout}')
            self.qmp.cmd('send-key', keys=[{'type': 'qcode', 'data': k} for k in keys[ch]])
            time.sleep(0.12)


# ---------------------------------------------------------------------------------------------
# A scenario


def sh_quote(s):
    return "'" + s.replace("'", "'\\''") + "'"


def raw_disk(path, size):
    with open(path, 'wb') as f:
        f.truncate(size)


def tar_disk(path, files, size=64 * 1024 * 1024):
    """A disk whose content is a tar stream (the guest reads it with tar -xf /dev/…)."""
    with tarfile.open(path, 'w', format=tarfile.GNU_FORMAT) as t:
        for name, (data, mode) in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), mode, int(time.time())
            t.addfile(info, io.BytesIO(data))
    with open(path, 'r+b') as f:
        f.truncate(max(size, os.path.getsize(path)))


def read_tar_disk(path, dest):
    os.makedirs(dest, exist_ok=True)
    try:
        with tarfile.open(path, 'r') as t:
            t.extractall(dest, filter='data') if hasattr(tarfile, 'data_filter') else t.extractall(dest)
    except tarfile.TarError as e:
        raise Failure(f'the result disk holds no results ({e})')


class Scenario:
    def __init__(self, number, engine, image, workdir, floor, keep):
        self.n, self.o = number, dict(SCENARIOS[number])
        self.engine, self.image, self.floor, self.keep = engine, image, floor, keep
        self.dir = workdir
        self.boot_only = False
        self.times = {}
        self.notes = []
        self.failures = []
        self.checks = 0
        self.effective = {k: (self.o.get(k) if self.o.get(k) is not None else DEFAULTS[k])
                          for k in DEFAULTS}

    # -- assertions -------------------------------------------------------------------------------

    def check(self, ok, what):
        self.checks += 1
        if not ok:
            raise Failure(f'check failed: {what}')

    def soft(self, ok, what):
        """A check whose failure is recorded while the scenario goes on (so later phases still run)."""
        self.checks += 1
        if not ok:
            self.failures.append(what)
            log(f'scenario {self.n}: check failed (going on): {what}')

    def check_eq(self, got, want, what):
        self.checks += 1
        if got != want:
            raise Failure(f'check failed: {what}\n  expected: {want!r}\n  got:      {got!r}')

    # -- the engine's command line ----------------------------------------------------------------

    def engine_args(self, apply, squashfs=None):
        o = self.o
        a = ['--disk', o.get('disk_arg', o['disk'])]
        if not o['encrypt']:
            a.append('--no-encrypt')
        if o['btrfs']:
            a.append('--btrfs')
        for k in ('user', 'fullname', 'hostname', 'locale', 'keymap', 'timezone'):
            if o.get(k):
                a += [f'--{k}', o[k]]
        if squashfs:
            a += ['--squashfs', squashfs]
        if apply:
            a += ['--password-file', '/tnjob/pw']
            if o.get('passphrase'):
                a += ['--luks-passphrase-file', '/tnjob/luks']
            if o.get('reckey_out'):
                a += ['--recovery-key-out', '/tnjob/out/reckey']
            a.append('--apply')
        return ' '.join(sh_quote(x) for x in a)

    def job_script(self):
        o = self.o
        by_id = {'nvme': 'nvme-QEMU_NVMe_Ctrl_tntarget', 'sata': 'ata-QEMU_HARDDISK_tntarget'}.get(
            o['bus'], 'virtio-tntarget')
        lines = ['#!/bin/bash', 'set -u', '. ./job-lib.sh', 'cd /tnjob',
                 f'tn_expect_target {by_id} {o["disk"]}',
                 f'tn_secret /tnjob/pw {sh_quote(o["password"])}']
        if o.get('passphrase'):
            lines.append(f'tn_secret /tnjob/luks {sh_quote(o["passphrase"])}')
        lines.append('od -An -t u1 /sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c'
                     ' > out/secureboot 2>&1 || true')
        if o.get('secure_boot'):
            lines += [f'tn_sha {o["disk"]} out/before.sha',
                      f'tn_engine dry {self.engine_args(False)}',
                      f'tn_engine apply {self.engine_args(True)}',
                      f'tn_sha {o["disk"]} out/after.sha']
            return '\n'.join(lines) + '\n'
        if self.floor:
            lines.append(f'tn_floor {o["disk"]} {"btrfs" if o["btrfs"] else "ext4"} '
                         '/run/live/medium/live/filesystem.squashfs')
        if o.get('premount'):
            lines.append(f'tn_premount {o["disk"]} {o["premount"]}')
        lines.append(f'tn_engine dry {self.engine_args(False)}')
        if o.get('damaged_first'):
            lines.append(f'tn_engine damaged {self.engine_args(True, "/run/live/medium/live/damaged.squashfs")}')
        lines.append(f'tn_engine apply {self.engine_args(True)}')
        if o.get('premount'):
            lines.append(f'tn_premount_after {o["premount"]}')
        p = 'p' if o['disk'][-1].isdigit() else ''
        lines.append(f'tn_blkid {o["disk"]}{p}1 {o["disk"]}{p}2')
        return '\n'.join(lines) + '\n'

    # -- phases -----------------------------------------------------------------------------------

    def run(self):
        t0 = time.time()
        o = self.o
        log(f'scenario {self.n}: {o["title"]}')
        target = os.path.join(self.dir, 'target.img')
        if self.boot_only:
            if o.get('secure_boot') or not os.path.exists(target):
                raise Failure(f'--boot-only needs the installed disk of an earlier run ({target})')
        elif o.get('secure_boot'):
            # Not blank, so that "unchanged" means something: random bytes at both ends.
            raw_disk(target, 2 * GIB)
            with open(target, 'r+b') as f:
                f.write(os.urandom(16 << 20))
                f.seek(2 * GIB - (16 << 20))
                f.write(os.urandom(16 << 20))
        else:
            # The engine takes no disk below 20 GB, the wizard's minimum; sparse, so it costs nothing.
            raw_disk(target, 24 * GIB)
        before = sha256_file(target) if o.get('secure_boot') and not self.boot_only else None
        if not self.boot_only:
            self.install(target)
            self.times['install VM'] = self.install_time
        res = os.path.join(self.dir, 'results', 'out')
        if o.get('secure_boot'):
            self.check_secure_boot(res, target, before)
        else:
            self.check_install(res)
            self.check_esp(target)
            t = time.time()
            self.boot(target, 'boot1', o.get('passphrase') or o['password'] if o['encrypt'] else None)
            self.times['first boot + login + checks'] = time.time() - t
            if o.get('reckey_out'):
                t = time.time()
                self.boot(target, 'boot2', self.reckey)
                self.times['second boot (recovery key) + login + checks'] = time.time() - t
        self.times['scenario'] = time.time() - t0
        if self.failures:
            raise Failure('checks failed:\n' + '\n'.join('  - ' + f for f in self.failures))
        if not self.keep and not self.failures:
            os.unlink(target)

    def install(self, target):
        o = self.o
        m = Machine('install', self.dir, secure_boot=o.get('secure_boot', False))
        overlay = os.path.join(self.dir, 'live.qcow2')
        if os.path.exists(overlay):
            os.unlink(overlay)
        subprocess.run(['qemu-img', 'create', '-q', '-f', 'qcow2', '-F', 'raw', '-b',
                        os.path.join(self.image, 'live.img'), overlay], check=True)
        with open(self.engine, 'rb') as f:
            engine = f.read()
        files = {'tolvane-install-engine': (engine, 0o755),
                 'job.sh': (self.job_script().encode(), 0o755)}
        with open(os.path.join(HERE, 'guest', 'job-lib.sh'), 'rb') as f:
            files['job-lib.sh'] = (f.read(), 0o644)
        job, result = os.path.join(self.dir, 'job.img'), os.path.join(self.dir, 'result.img')
        tar_disk(job, files)
        raw_disk(result, 64 * 1024 * 1024)
        m.add_drive(overlay, 'virtio', 'tnlive', fmt='qcow2', cache='unsafe')
        if o['bus'] == 'virtio':
            m.add_drive(target, 'virtio', 'tntarget')
        m.add_drive(job, 'virtio', 'tnjob', cache='unsafe')
        m.add_drive(result, 'virtio', 'tnresult', cache='unsafe')
        if o['bus'] != 'virtio':
            m.add_drive(target, o['bus'], 'tntarget')
        t0 = time.time()
        m.start()
        try:
            echo = lambda l: 'TNVM:' in l or '══' in l or 'ENGINE ABORT' in l
            m.wait_serial(r'TNVM: job start', 20 * 60, 'live system boot', echo)
            self.times['live boot'] = time.time() - t0
            m.wait_serial(r'TNVM: job end', 90 * 60, 'engine runs in the live system', echo)
            m.wait_serial(r'TNVM: (results written|powering off)', 5 * 60, 'writing results', echo)
            m.wait_exit(5 * 60, 'live system power-off')
        finally:
            m.stop()
        self.install_time = time.time() - t0
        os.unlink(overlay)
        read_tar_disk(result, os.path.join(self.dir, 'results'))
        if not self.keep:
            os.unlink(result)

    # -- what the live side reports -----------------------------------------------------------------

    def out(self, res, name):
        try:
            with open(os.path.join(res, name), 'rb') as f:
                return f.read().decode('utf-8', 'replace')
        except OSError:
            raise Failure(f'result file {name} is missing (see {self.dir}/install.serial)')

    def stage_times(self, res, name):
        """Seconds per stage, from the engine's timestamped log (header to next header)."""
        marks = []
        for line in self.out(res, f'{name}.tlog').splitlines():
            ts, _, text = line.partition(' ')
            text = ANSI_RE.sub('', text)
            if text.startswith('══ '):
                marks.append((float(ts), text[3:].strip()))
        end = float(self.out(res, f'{name}.end'))
        start = float(self.out(res, f'{name}.start'))
        out = [('(start to first header)', (marks[0][0] if marks else end) - start)]
        for i, (ts, title) in enumerate(marks):
            out.append((title, (marks[i + 1][0] if i + 1 < len(marks) else end) - ts))
        return out, end - start

    def check_run_left_nothing(self, res, name):
        self.soft(self.out(res, f'{name}.mounts').split() == [], f'{name}: nothing left mounted under /mnt '
                  f'({self.out(res, f"{name}.mounts").split()})')
        holders = self.out(res, f'{name}.holders').strip() if os.path.exists(
            os.path.join(res, f'{name}.holders')) else ''
        self.soft('tolvane_inst' not in self.out(res, f'{name}.mapper').split(),
                  f'{name}: the mapping tolvane_inst is closed; still open, and these processes\' mount '
                  f'namespaces still hold /mnt/tolvane-target: {holders or "(none found)"}')

    def check_no_secrets(self, log_text, what):
        for s in (self.o['password'], self.o.get('passphrase')):
            if s:
                self.check(s not in log_text, f'{what}: a secret appears in the log')

    def check_install(self, res):
        o = self.o
        want = STEPS[(o['btrfs'], o['encrypt'])]
        dry = ANSI_RE.sub('', self.out(res, 'dry.log'))
        self.check_eq(self.out(res, 'dry.rc').strip(), '0', 'dry run exits 0')
        m = re.search(r'^  (\d+) steps · (\S+) · (.+)$', dry, re.M)
        self.check(m is not None, 'dry run prints the summary line')
        self.check_eq((int(m.group(1)), m.group(3)), (want, 'preflight OK'), 'dry run: step count and verdict')
        self.check('▶' not in dry, 'dry run prints no ▶')
        # A disk named by a link is planned as the node it leads to.
        self.check(f'  target={o["disk"]}  ' in dry, f'dry run: the banner names the target {o["disk"]}')

        if o.get('damaged_first'):
            d = ANSI_RE.sub('', self.out(res, 'damaged.log'))
            self.check_eq(self.out(res, 'damaged.rc').strip(), '1', 'damaged image: the engine exits 1')
            m = re.search(r'^ENGINE ABORT: command failed \(exit (\d+)\): (unsquashfs .*)$', d, re.M)
            self.check(m is not None, 'damaged image: "ENGINE ABORT: command failed (exit N): unsquashfs …"')
            self.check(m.group(1) != '0', 'damaged image: non-zero exit in the abort line')
            self.check('cleaning up — unmounting /mnt/tolvane-target…' in d, 'damaged image: clean-up notice')
            self.check('══ 5. COPY ROOTFS' in d and '══ 6.' not in d, 'damaged image: stopped in stage 5')
            self.check_run_left_nothing(res, 'damaged')
            self.notes.append(f'damaged image: {m.group(0)}')
            st, total = self.stage_times(res, 'damaged')
            self.times['failing run (engine)'] = total

        a = ANSI_RE.sub('', self.out(res, 'apply.log'))
        self.check('ENGINE ABORT' not in a, 'applied run: no abort' + ''.join(
            '\n  | ' + x for x in a.splitlines()[-25:]))
        self.check_eq(self.out(res, 'apply.rc').strip(), '0', 'applied run exits 0')
        if o.get('premount'):
            # A partition of the target that the live system had mounted is freed there, not only
            # in the engine's own mount namespace.
            before = self.out(res, 'premount.before').split()
            self.check(before[:1] == [o['premount']],
                       f'the live system had {o["premount"]} mounted before the engine ran ({before})')
            self.check_eq(self.out(res, 'premount.after').strip(), '',
                          f'{o["premount"]} no longer mounted in the live system')
        m = re.search(r'^  (\d+) steps · (\S+) · (.+)$', a, re.M)
        self.check(m is not None, 'applied run prints the summary line')
        self.check_eq((int(m.group(1)), m.group(2), m.group(3)),
                      (want, 'ENCRYPTED' if o['encrypt'] else 'unencrypted', 'APPLIED'), 'applied summary')
        self.check_eq(a.count('▶'), want, 'one ▶ per step')
        self.check_no_secrets(a, 'applied run')
        self.check_run_left_nothing(res, 'apply')
        self.check_eq(self.out(res, 'apply.staging').split(), [], 'staging files destroyed')
        self.reckey = None
        if o['encrypt']:
            m = re.search(r'RECOVERY KEY — write this down NOW.*\n\s*│\s+(\S+)', a)
            self.check(m is not None, 'the key box is printed')
            self.reckey = m.group(1)
            self.check(KEY_RE.match(self.reckey) is not None, f'recovery key form: {self.reckey}')
            if o.get('reckey_out'):
                self.check_eq(self.out(res, 'reckey'), self.reckey + '\n', '--recovery-key-out copy')
                self.check(f'recovery key also saved to /tnjob/out/reckey' in a, 'key copy notice')
        else:
            self.check('RECOVERY KEY' not in a, 'no key box without encryption')
        self.blkid = {}
        for line in self.out(res, 'blkid').splitlines():
            dev, _, kv = line.partition(' ')
            k, _, v = kv.partition('=')
            self.blkid.setdefault(dev, {})[k] = v
        st, total = self.stage_times(res, 'apply')
        self.stages = st
        self.times['applied run (engine)'] = total
        if self.floor:
            t0, t1, t2, rc = self.out(res, 'floor.time').split()
            self.check_eq(rc, '0', 'floor unsquashfs exits 0')
            self.times['floor: unsquashfs alone'] = float(t1) - float(t0)
            self.times['floor: unsquashfs + sync'] = float(t2) - float(t0)

    def check_secure_boot(self, res, target, before):
        sb = self.out(res, 'secureboot').split()
        self.check(sb and sb[-1] == '1', f'the live system runs with Secure Boot on (SecureBoot variable: {sb})')
        dry = ANSI_RE.sub('', self.out(res, 'dry.log'))
        self.check_eq(self.out(res, 'dry.rc').strip(), '0', 'dry run exits 0 with a failed preflight')
        self.check('✗  Secure Boot is OFF' in dry, 'dry run: the Secure Boot check fails')
        self.check(re.search(r'steps · ENCRYPTED · preflight FAILED', dry) is not None, 'dry summary: preflight FAILED')
        a = ANSI_RE.sub('', self.out(res, 'apply.log'))
        self.check_eq(self.out(res, 'apply.rc').strip(), '1', 'applied run exits 1')
        self.check('✗  Secure Boot is OFF' in a, 'applied run: the Secure Boot check fails')
        self.check('ENGINE ABORT: preflight failed — refusing to touch the disk' in a, 'applied run: abort line')
        self.check('▶' not in a and '══ 1. PARTITION' not in a, 'applied run: no step ran')
        self.check_run_left_nothing(res, 'apply')
        self.check_eq(self.out(res, 'after.sha'), self.out(res, 'before.sha'), 'target unchanged (guest view)')
        self.check_eq(sha256_file(target), before, 'target image byte for byte unchanged')
        self.times['applied run (engine)'] = self.stage_times(res, 'apply')[1]

    def check_esp(self, target):
        """Reads the installed EFI partition from the disk image (mtools, no mount). The distribution's
        systemd-boot hooks may add their own entries while the engine regenerates the initramfs; each
        must boot the installed system, with the same command line as the Tolvane OS entry. (loader.conf
        is compared whole once the system has booted.)"""
        table = json.loads(subprocess.run(['sfdisk', '--json', target], check=True, capture_output=True,
                                          text=True).stdout)['partitiontable']
        part = table['partitions'][0]
        img = f'{target}@@{part["start"] * table.get("sectorsize", 512)}'
        env = dict(os.environ, MTOOLS_SKIP_CHECK='1')

        def mtype(path):
            return subprocess.run(['mtype', '-i', img, f'::{path}'], capture_output=True, text=True,
                                  env=env).stdout

        ls = subprocess.run(['mdir', '-b', '-i', img, '::/loader/entries'], capture_output=True,
                            text=True, env=env)
        entries = sorted(os.path.basename(x) for x in ls.stdout.split() if x.endswith('.conf'))
        bodies = {e: mtype(f'/loader/entries/{e}') for e in entries}

        def options(body):
            """The options lines, without the systemd.machine_id= that kernel-install appends to its
            own entries (it names the entry's machine-id line, so it must match that)."""
            fields = dict((x.split(None, 1) + [''])[:2] for x in body.splitlines() if x.strip())
            mid = fields.get('machine-id', '').strip()
            out = []
            for x in body.splitlines():
                if x.startswith('options'):
                    words = x.split()[1:]
                    if mid and words and words[-1] == f'systemd.machine_id={mid}':
                        words = words[:-1]
                    out.append(' '.join(words))
            return out

        self.check('tolvane.conf' in entries, f'ESP: the entry tolvane.conf is there ({entries})')
        ours = options(bodies.get('tolvane.conf', ''))
        for e in entries:
            if e != 'tolvane.conf':
                self.check(options(bodies[e]) == ours,
                           f'ESP: entry {e} boots with the Tolvane OS command line {ours}\n' +
                           ''.join(f'    | {x}\n' for x in bodies[e].splitlines()))
                self.notes.append(f'ESP also holds {e}, added by kernel-install, with the same command line')

    # -- booting the installed disk ---------------------------------------------------------------------

    def boot(self, target, name, secret):
        o = self.o
        layout = self.effective['keymap']
        with open(os.path.join(HERE, 'guest', 'check.sh'), 'rb') as f:
            script = f.read()
        check = os.path.join(self.dir, 'check.img')
        with open(check, 'wb') as f:
            f.write(script + b'\nexit 0\n')
            f.truncate(1 << 20)
        m = Machine(name, self.dir)
        m.add_drive(target, o['bus'], 'tntarget')
        m.add_drive(check, 'virtio', 'tncheck', cache='unsafe')
        t0 = time.time()
        m.start()
        try:
            if secret:
                rd = m.wait_quiet(8, 20 * 60, 'waiting for the passphrase prompt', min_read=20 << 20)
                self.times[f'{name}: to passphrase prompt'] = time.time() - t0
                for attempt in range(3):
                    log(f'scenario {self.n} {name}: typing the {"recovery key" if secret == self.reckey else "passphrase"}')
                    m.type(secret + '\n', layout)
                    deadline = time.time() + 120
                    while time.time() < deadline and m.read_bytes() < rd + (8 << 20):
                        time.sleep(2)
                    if m.read_bytes() >= rd + (8 << 20):
                        break
                    rd = m.wait_quiet(8, 10 * 60, 'waiting for the passphrase prompt again')
                else:
                    m.fail('unlocking the root', 'the system never went on after three passphrase attempts')
                log(f'scenario {self.n} {name}: unlocked, booting on')
            t1 = time.time()
            m.wait_quiet(10, 30 * 60, 'waiting for the login prompt', min_read=60 << 20)
            self.times[f'{name}: to login prompt'] = time.time() - t0
            log(f'scenario {self.n} {name}: logging in as {self.effective["user"]}')
            m.type(self.effective['user'] + '\n', layout)
            m.wait_quiet(3, 5 * 60, 'waiting for the password prompt')
            m.type(o['password'] + '\n', layout)
            m.wait_quiet(5, 5 * 60, 'waiting for the shell')
            m.type('id >/tmp/id\n', layout)
            m.wait_quiet(3, 5 * 60, 'running id')
            m.type('sudo sh /dev/disk/by-id/virtio-tncheck\n', layout)
            m.wait_quiet(3, 5 * 60, 'waiting for the sudo prompt')
            m.type(o['password'] + '\n', layout)
            m.wait_serial(r'^TNCHECK-END', 10 * 60, 'the check run from the login')
            m.screenshot('logged-in')
            m.wait_exit(5 * 60, 'installed system power-off')
        finally:
            m.stop()
        self.times[f'{name}: login to report'] = time.time() - t1
        self.check_booted(m.serial_text(), name)

    def check_booted(self, serial, name):
        o, e = self.o, self.effective
        files, vals = {}, {}
        for line in serial[serial.index('TNCHECK-BEGIN'):].splitlines():
            parts = line.strip().split(' ')
            if len(parts) == 3 and parts[0] in ('TNF', 'TNV'):
                v = None if parts[2] == '-' else base64.b64decode(parts[2]).decode('utf-8', 'replace')
                (files if parts[0] == 'TNF' else vals)[parts[1]] = v
            elif len(parts) == 2 and parts[0] == 'TNV':
                vals[parts[1]] = ''
        with open(os.path.join(self.dir, f'{name}.report.json'), 'w') as f:
            json.dump({'files': files, 'values': vals}, f, indent=1, ensure_ascii=False)
        w = f'{name}: '
        # The last field of id's output lists the groups, whatever the session's language calls it.
        groups = re.search(r'=(\S+)\s*$', files.get('/tmp/id') or '')
        self.check(groups is not None, w + f'id output: {files.get("/tmp/id")!r}')
        names = set(re.findall(r'\d+\(([^)]+)\)', groups.group(1)))
        self.check({'sudo', 'video', 'audio', 'input', 'render', 'netdev'} <= names,
                   w + f'the user is in the account step\'s groups: {files["/tmp/id"].strip()}')
        self.check(f'({e["user"]})' in files['/tmp/id'].split()[0], w + 'id shows the new user')
        root, esp = vals['root.uuid'], vals['esp.uuid']
        self.check(re.match(r'^[0-9a-f-]{36}$', root) is not None, w + f'root UUID {root!r}')
        self.check(re.match(r'^[0-9A-F]{4}-[0-9A-F]{4}$', esp) is not None, w + f'ESP UUID {esp!r}')
        opts = 'noatime,compress=zstd:1'
        if o['btrfs']:
            fstab = ('# Tolvane — generated by the installer (btrfs / Resilient)\n'
                     f'UUID={root}  /          btrfs  subvol=@,{opts}         0 0\n'
                     f'UUID={root}  /home      btrfs  subvol=@home,{opts}     0 0\n'
                     f'UUID={root}  /var/log   btrfs  subvol=@var_log,{opts}  0 0\n'
                     f'UUID={esp}  /boot/efi  vfat   umask=0077          0 2\n')
        else:
            fstab = ('# Tolvane — generated by the installer\n'
                     f'UUID={root}  /          ext4  defaults,noatime  0 1\n'
                     f'UUID={esp}  /boot/efi  vfat  umask=0077        0 2\n'
                     '/swapfile  none  swap  sw  0 0\n')
        self.check_eq(files['/etc/fstab'], fstab, w + '/etc/fstab')
        if o['encrypt']:
            luks = vals.get('luks.uuid', '')
            self.check(luks != '', w + 'root is on the LUKS mapping cryptroot')
            self.check_eq(files['/etc/crypttab'], '# Tolvane — generated by the installer\n'
                          f'cryptroot UUID={luks} none luks,initramfs\n', w + '/etc/crypttab')
            self.check_eq(vals['luks.keyslots'], '2', w + 'two LUKS key slots')
            self.check_eq(files['/etc/cryptsetup-initramfs/conf-hook'], 'CRYPTSETUP=y\n', w + 'conf-hook')
        else:
            self.check(files['/etc/crypttab'] in (None, '') or 'cryptroot' not in files['/etc/crypttab'],
                       w + 'no cryptroot line without encryption')
        self.check_eq(files['/etc/hostname'], f'{e["hostname"]}\n', w + '/etc/hostname')
        self.check_eq(files['/etc/hosts'], '127.0.0.1 localhost\n'
                      f'127.0.1.1 {e["hostname"]}\n::1 localhost ip6-localhost ip6-loopback\n', w + '/etc/hosts')
        self.check_eq(files['/etc/default/keyboard'], 'XKBMODEL="pc105"\n'
                      f'XKBLAYOUT="{e["keymap"]}"\nXKBVARIANT=""\nXKBOPTIONS=""\nBACKSPACE="guess"\n',
                      w + '/etc/default/keyboard')
        self.check_eq(files['/etc/vconsole.conf'], f'XKBLAYOUT={e["keymap"]}\nXKBMODEL=pc105\n', w + 'vconsole.conf')
        self.check_eq(files['/etc/default/locale'], f'LANG={e["locale"]}\n', w + '/etc/default/locale')
        loc = e['locale'].replace('UTF-8', 'utf8')
        self.check(loc in vals['locales'].split(), w + f'locale {loc} generated ({vals["locales"].split()})')
        self.check_eq(files['/etc/timezone'], f'{e["timezone"]}\n', w + '/etc/timezone')
        self.check_eq(vals['localtime'], f'/usr/share/zoneinfo/{e["timezone"]}', w + '/etc/localtime')
        self.check(re.match(r'^[0-9a-f]{32}\n$', files['/etc/machine-id'] or '') is not None, w + 'machine id')
        self.check_eq(files['/etc/systemd/zram-generator.conf'],
                      '[zram0]\nzram-size = min(ram, 8192)\ncompression-algorithm = zstd\n', w + 'zram-generator.conf')
        self.check_eq(files['/etc/apt/apt.conf.d/20auto-upgrades'],
                      'APT::Periodic::Update-Package-Lists "1";\nAPT::Periodic::Unattended-Upgrade "1";\n',
                      w + '20auto-upgrades')
        self.check_eq(files['/etc/apt/apt.conf.d/52tolvane-unattended'],
                      'Unattended-Upgrade::Automatic-Reboot "false";\n', w + '52tolvane-unattended')
        self.check('KEYMAP=y' in files['/etc/initramfs-tools/initramfs.conf'].splitlines(), w + 'KEYMAP=y')
        self.check_eq(files['/boot/efi/loader/loader.conf'], 'default tolvane.conf\ntimeout 0\nconsole-mode max\n',
                      w + 'loader.conf')
        cmd = f'root=UUID={root} ' + ('rootflags=subvol=@ ' if o['btrfs'] else '') + 'rw quiet splash'
        self.check_eq(files['/boot/efi/loader/entries/tolvane.conf'], 'title   Tolvane OS\nlinux   /tolvane/vmlinuz\n'
                      f'initrd  /tolvane/initrd\noptions {cmd}\n', w + 'boot entry tolvane.conf')
        self.check_eq(files['/etc/kernel/cmdline'], f'{cmd}\n', w + '/etc/kernel/cmdline')
        self.check(vals['cmdline'].startswith('initrd=\\tolvane\\initrd '),
                   w + f'systemd-boot started the Tolvane OS entry (kernel command line {vals["cmdline"]!r})')
        self.soft(vals['loader.entry'] == 'tolvane.conf', w + f'LoaderEntrySelected is tolvane.conf '
                  f'(got {vals["loader.entry"]!r}; loader variables: {vals.get("loader.vars")!r}, '
                  f'bootctl: {vals.get("bootctl")!r})')
        self.check(cmd in vals['cmdline'] and 'console=' not in vals['cmdline'],
                   w + f'kernel command line {vals["cmdline"]!r}')
        self.check_eq(vals['sha.bootx64'], vals['sha.sdboot'], w + 'EFI/BOOT/BOOTX64.EFI is systemd-boot')
        self.check_eq(vals['sha.esp.vmlinuz'], vals['sha.boot.vmlinuz'], w + 'ESP kernel is the newest kernel')
        self.check_eq(vals['sha.esp.initrd'], vals['sha.boot.initrd'], w + 'ESP initramfs is the regenerated one')
        hook = ('#!/bin/sh\n[ -x /usr/local/lib/tolvane/tolvane-esp-sync ] && exec '
                '/usr/local/lib/tolvane/tolvane-esp-sync "$@"\nexit 0\n')
        for d in ('/etc/kernel/postinst.d', '/etc/kernel/postrm.d', '/etc/initramfs/post-update.d'):
            self.check_eq(files[f'{d}/zz-tolvane-esp'], hook, w + f'{d}/zz-tolvane-esp')
        self.check(all(l.startswith('-rwx') for l in vals['hook.modes'].splitlines()), w + 'hooks executable')
        mounts = [l.split(' ') for l in vals['mounts'].splitlines()]
        by_target = {x[0]: x for x in mounts if len(x) >= 4}
        if o['btrfs']:
            for mp, sv in (('/', '@'), ('/home', '@home'), ('/var/log', '@var_log')):
                x = by_target.get(mp)
                self.check(x is not None and x[2] == 'btrfs' and f'subvol=/{sv}' in x[3] and 'compress=zstd:1' in x[3],
                           w + f'{mp} is btrfs subvolume {sv} with zstd:1 ({x})')
            self.check('@snapshots' in vals['subvols'].split(), w + f'@snapshots exists ({vals["subvols"]!r})')
            self.check_eq(vals['swaps'], '', w + 'no swap file with btrfs')
        else:
            x = by_target.get('/')
            self.check(x is not None and x[2] == 'ext4', w + f'/ is ext4 ({x})')
            self.check('/swapfile' in vals['swaps'].split(), w + f'the swap file is in use ({vals["swaps"]!r})')
        if o['encrypt']:
            self.check(by_target['/'][1].startswith('/dev/mapper/cryptroot'), w + '/ is on /dev/mapper/cryptroot')
        self.check(by_target.get('/boot/efi', [None, None, ''])[2] == 'vfat', w + '/boot/efi is vfat')
        self.check_eq(vals['enabled'].split(), ['enabled', 'enabled'], w + 'greetd and NetworkManager enabled')
        self.check_eq(vals['display.manager'], '/lib/systemd/system/greetd.service', w + 'display-manager')
        self.check_eq(vals['default.target'], 'graphical.target', w + 'default target')
        self.check_eq(vals['live.marker'], 'absent', w + '/.live-build removed')
        # The live image logs its console in by itself; the installed system must ask for a password.
        self.check_eq(files['/etc/systemd/system/getty@tty1.service.d/autologin.conf'], None,
                      w + 'the live console auto-login is removed')
        # The live side saw the same partitions the installed system reports.
        p = 'p' if o['disk'][-1].isdigit() else ''
        live_esp = self.blkid.get(f'{o["disk"]}{p}1', {}).get('UUID')
        self.check_eq(live_esp, esp, w + 'ESP UUID as the live side saw it')
        if o['encrypt']:
            self.check_eq(self.blkid.get(f'{o["disk"]}{p}2', {}).get('UUID'), vals['luks.uuid'],
                          w + 'LUKS UUID as the live side saw it')
        if vals.get('failed'):
            self.notes.append(f'{name}: failed units: {vals["failed"]}')


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        while True:
            b = f.read(1 << 22)
            if not b:
                return h.hexdigest()
            h.update(b)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--engine', help='the tolvane-install-engine binary to test')
    ap.add_argument('--floor', action='store_true',
                    help='also time unsquashfs of the same image alone in the same guest')
    ap.add_argument('--keep', action='store_true', help='keep the disk images of passing scenarios')
    ap.add_argument('--without-sdboot-hooks', action='store_true',
                    help="leave Debian's systemd-boot kernel-install triggers out of the root image")
    ap.add_argument('--boot-only', action='store_true',
                    help='boot and check the disk a kept earlier run installed (with --keep or after a failure)')
    ap.add_argument('--out', default=os.path.join(TOP, 'build', 'vm'), help='work folder (default build/vm)')
    ap.add_argument('--jobs', '-j', type=int, default=4, help='scenarios run at once (default 4)')
    ap.add_argument('--budget', type=float, metavar='MINUTES',
                    help='no wait goes on past this many minutes from the start (for CI time limits)')
    ap.add_argument('--skip-green', action='store_true',
                    help='do nothing when these scenarios already passed on this machine with the same inputs')
    ap.add_argument('--green-only', action='store_true',
                    help='with --skip-green: only look; exit 1 when the scenarios have to run')
    ap.add_argument('scenarios', nargs='*', default=['all'], help='1 2 3 4 or all (default)')
    a = ap.parse_args()
    global BUDGET_END
    if a.budget:
        BUDGET_END = time.time() + a.budget * 60
    wanted = []
    for s in a.scenarios:
        if s == 'all':
            wanted += list(SCENARIOS)
        elif s.isdigit() and int(s) in SCENARIOS:
            wanted.append(int(s))
        else:
            ap.error(f'unknown scenario {s}')
    variant = 'without-sdboot-hooks' if a.without_sdboot_hooks else ''
    key = run_key(wanted, variant)
    green = os.path.join(green_dir(), key)
    if a.skip_green and os.path.exists(green) and not a.boot_only:
        names = ' '.join(str(n) for n in wanted)
        print(f'VM scenario {names}: skipped, already passed on this machine with key {key} ({green})', flush=True)
        sys.exit(0)
    if a.green_only:
        sys.exit(1)
    if a.engine is None:
        ap.error('--engine is needed')
    for p in FW_PLAIN + FW_SECURE:
        if not os.path.exists(p):
            sys.exit(f'vm-test: firmware file {p} missing (package ovmf)')
    image = ensure_image(variant)
    log(f'acceleration: {"KVM" if kvm_works() else "TCG (KVM unavailable or broken in the firmware)"}')
    results = {}

    def one(n):
        d = os.path.join(a.out, f'scenario-{n}')
        if not a.boot_only:
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        s = Scenario(n, os.path.abspath(a.engine), image, d, a.floor, a.keep or a.boot_only)
        s.boot_only = a.boot_only
        t0 = time.time()
        try:
            s.run()
            results[n] = (True, s)
            log(f'scenario {n}: PASS ({s.checks} checks, {time.time() - t0:.0f}s)')
        except (Failure, subprocess.CalledProcessError, OSError) as e:
            results[n] = (False, s)
            log(f'scenario {n}: FAIL after {time.time() - t0:.0f}s\n{e}\n(work folder: {d})')

    # Scenarios are independent machines; run up to --jobs of them at once.
    pending = list(wanted)
    running = []
    while pending or running:
        running = [t for t in running if t.is_alive()]
        while pending and len(running) < max(1, a.jobs):
            t = threading.Thread(target=one, args=(pending.pop(0),), daemon=True)
            t.start()
            running.append(t)
        time.sleep(1)
    print('\n== VM scenarios')
    for n in wanted:
        ok, s = results.get(n, (False, None))
        if s is None:
            continue
        print(f'scenario {n} ({SCENARIOS[n]["title"]}): {"PASS" if ok else "FAIL"}, {s.checks} checks')
        for k, v in s.times.items():
            print(f'    {k:48s} {v:8.1f} s')
        for title, secs in getattr(s, 'stages', []):
            print(f'      stage {title[:56]:56s} {secs:7.1f} s')
        for note in s.notes:
            print(f'    note: {note}')
    passed = sum(1 for n in wanted if results.get(n, (False,))[0])
    print(f'{passed} passed, {len(wanted) - passed} failed')
    if passed == len(wanted) and not a.boot_only:
        os.makedirs(green_dir(), exist_ok=True)
        with open(green, 'w') as f:
            f.write(f'{time.strftime("%Y-%m-%d %H:%M:%S")} scenarios {wanted} passed\n')
        print(f'key {key} recorded as passed in {green_dir()}')
    sys.exit(0 if passed == len(wanted) else 1)


if __name__ == '__main__':
    main()
