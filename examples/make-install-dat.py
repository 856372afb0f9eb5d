#!/usr/bin/env python3
"""Writes install.dat, the sample product's installation script, from the
readable table below: one command per line, each opened by the byte 0x16, its
arguments separated by 0x16, lines ended by CR LF. Run it after editing the
table; the result is committed so that a build needs no Python.

The installer reads the script in the system's ANSI code page, so the script
is written in Windows-1252, the code page of Western systems: write the table
in any characters that code page has ("\u2013", "\u20ac", "\u00e9" are
fine). A character it has no code for is an error naming the line; nothing
is written then."""
import sys

ENCODING = 'cp1252'  # Windows-1252

MARK = '\x16'

# The payload, as archive names: the files of payload/, and the programs of
# ours that the build makes (tests/ops/fixtures of the win32 build).
PAYLOAD = [
    'readme.txt',
    'registered.txt',
    'docs\\guide.txt',
    'data\\templates\\daily.qwn',
    'bin\\argrecord.exe',
    'bin\\selfreg.dll',
]

COMMANDS = [
    ('COMPANY NAME', 'Fernhollow Software'),
    ('PRODUCT NAME', 'Quillwort Notes'),
    ('PRODUCT VERSION', '2.4'),
    ('REGISTRY PATH', 'Software\\Fernhollow\\Quillwort Notes'),
    ('INSTALL SIZE', '1200'),
    ('UPDATE URL', 'http://fernhollow.example/quillwort/update'),
    ('GRADIENT START', '17,21,147'),
    ('GRADIENT END', '0,0,0'),
    ('FONT', '1', 'Comfortaa-Bold.ttf'),
    ('FONT', '2', 'OpenSans-Regular.ttf'),
    # ID, face, font width, font height, x, y, colour, words, text
    ('STRING', '1', 'Comfortaa', '0', '0.11', '0.5', '0.08', '255,255,255', 'BOLD,CENTERX',
     'Quillwort Notes'),
    ('STRING', '2', 'Open Sans', '0', '0.045', '0.5', '0.21', '255,220,120', 'ITALIC,CENTERX',
     'Version 2.4: notes that grow with you'),
    ('STRING', '3', 'Open Sans', '0', '0.04', '0.06', '0.38', '255,255,255', 'LEFT,DOWN',
     'Write anywhere, even offline'),
    ('STRING', '4', 'Open Sans', '0', '0.04', '0.06', '0.46', '255,255,255', 'LEFT,DOWN',
     'Outlines, tags and quick search'),
    ('STRING', '5', 'Open Sans', '0', '0.04', '0.06', '0.54', '255,255,255', 'LEFT,DOWN',
     'Your notes stay your own'),
    ('STRING', '6', 'Comfortaa', '0', '0.06', '0.5', '0.75', '120,255,160', 'CENTERX,CENTERY,UNDERLINE,BOLD',
     'Plant an idea today'),
    ('STRING', '7', 'Open Sans', '0', '0.035', '0.97', '0.03', '255,128,64', 'RIGHT,BOLD',
     'Setup'),
    ('STRING', '8', 'Open Sans', '0', '0.03', '0.97', '0.97', '200,200,255', 'RIGHT,UP',
     'Fernhollow Software'),
    ('STRING', '9', 'Open Sans', '0', '0.03', '0.03', '0.97', '160,160,160', 'UP',
     '(c) 2026 Fernhollow Software'),
    ('REFRESH',),
    # What gets installed, and where by default (below "Program Files\").
    ('INSTALL DIR', 'Fernhollow\\Quillwort Notes'),
    ('FILE LIST', ','.join(PAYLOAD)),
    ('UNINSTALL NAME', 'uninst.exe'),
    ('LISTSERVER', '1', 'notes@fernhollow.example', 'quillwort-news'),
    ('BREAK',),
    ('TEXT', 'Welcome to Quillwort Notes'),
    ('MESSAGE', 'welcome.txt'),
    ('AGREEMENT', 'licence.txt'),
    # The copy must carry its licence text (ffs brand writes it into setup.exe).
    ('TEXT', 'This copy of Quillwort Notes carries no licence text: please download it again.'),
    ('BRAND LIST', 'registered.txt'),
    ('INSTALL PATH', 'Choose the folder for Quillwort Notes:'),
    ('INSTALL',),
    ('CREATE GROUP', 'Quillwort Notes'),
    # icon, target, arguments, name
    ('ADD ITEM', '0', 'bin\\argrecord.exe', '--notebook "My Notes"', 'Quillwort Notes'),
    ('ADD ITEM', '0', 'readme.txt', '', 'Read Me'),
    ('ADD ITEM', '1', 'docs\\guide.txt', '', 'Guide'),
    ('OLE', 'REGISTER', 'bin\\selfreg.dll'),
    # mode, (unused), program, parameters
    ('EXECUTE', '0', 'wait', 'bin\\argrecord.exe', 'readme.txt'),
    ('EXECUTE', '2', 'wait', 'bin\\argrecord.exe', '--first-run'),
    ('TEXT', 'Quillwort Notes is ready'),
    ('DONE', 'Quillwort Notes 2.4 is installed. Start it from the Quillwort Notes group of the Start menu.'),
]


def encode(commands):
    """The script's bytes in Windows-1252; ValueError naming the first line
    with a character that code page cannot hold."""
    script = b''
    for number, (keyword, *arguments) in enumerate(commands, start=1):
        line = MARK + keyword + ':' + MARK.join(arguments) + '\r\n'
        try:
            script += line.encode(ENCODING)
        except UnicodeEncodeError as error:
            character = error.object[error.start]
            raise ValueError(f"line {number} ({keyword}): {character!r} (U+{ord(character):04X}) has no "
                             f"Windows-1252 code, and the installer reads the script in that code page")
    return script


def main(path):
    try:
        script = encode(COMMANDS)
    except ValueError as error:
        sys.exit(f"{sys.argv[0]}: {path}: {error}; nothing written")
    with open(path, 'wb') as out:
        out.write(script)
    print(f"{path}: {len(COMMANDS)} commands, written in Windows-1252")


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'install.dat')
