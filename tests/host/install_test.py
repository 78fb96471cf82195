#!/usr/bin/python3
# `cmake --install` into a fresh prefix whose path needs quoting: the executable, a
# launcher that desktop-file-validate accepts and that starts that executable, named
# and described from the configuration, and the window icons at their sizes.
# Usage: install_test.py BUILD_DIR PRODUCT_NAME DESCRIPTION
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import gi

gi.require_version('GdkPixbuf', '2.0')
from gi.repository import Gio, GdkPixbuf, GLib

BUILD, NAME, DESCRIPTION = sys.argv[1:4]
# The icon theme asks for at least 48 px in hicolor.
ICON_SIZES = (32, 48, 64, 128, 256)


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix='tarnwick install ')
        subprocess.run(['cmake', '--install', BUILD, '--prefix', cls.prefix], check=True,
                       stdout=subprocess.DEVNULL)
        cls.launcher = os.path.join(cls.prefix, 'share', 'applications', 'tarnwick.desktop')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix)

    def app(self):
        info = Gio.DesktopAppInfo.new_from_filename(self.launcher)
        self.assertIsNotNone(info, 'the launcher does not load, or its program is missing')
        return info

    def test_the_launcher_is_valid(self):
        run = subprocess.run(['desktop-file-validate', self.launcher], capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ''))

    def test_the_launcher_takes_the_configuration_values(self):
        info = self.app()
        self.assertEqual(info.get_name(), NAME)
        self.assertEqual(info.get_description(), DESCRIPTION)
        self.assertEqual(info.get_startup_wm_class(), 'tarnwick')
        self.assertEqual(info.get_icon().to_string(), 'tarnwick')

    def test_the_launcher_starts_the_installed_program(self):
        ok, argv = GLib.shell_parse_argv(self.app().get_commandline())
        self.assertTrue(ok)
        self.assertEqual(argv, [os.path.join(self.prefix, 'bin', 'tarnwick')])
        bare = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        run = subprocess.run(argv, env=bare, capture_output=True, text=True, timeout=60)
        # Without a display the window's own start-up failure, so it is the desktop program.
        self.assertEqual(run.returncode, 101, run.stderr)
        self.assertTrue(run.stderr.startswith('erreur au lancement de Tarnwick: '), run.stderr)

    def test_the_icons_lie_under_their_size(self):
        for size in ICON_SIZES:
            path = os.path.join(self.prefix, 'share', 'icons', 'hicolor', f'{size}x{size}', 'apps', 'tarnwick.png')
            icon = GdkPixbuf.Pixbuf.new_from_file(path)
            self.assertEqual((icon.get_width(), icon.get_height()), (size, size), path)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
