"""The sample's generator: the committed install.dat is what it writes, it
writes Windows-1252, and a character that code page lacks is an error naming
the line.  Usage: make-install-dat-test.py EXAMPLES_DIR"""
import importlib.util
import os
import sys

examples = sys.argv[1]
spec = importlib.util.spec_from_file_location('generator', os.path.join(examples, 'make-install-dat.py'))
generator = importlib.util.module_from_spec(spec)
spec.loader.exec_module(generator)
failures = []

with open(os.path.join(examples, 'install.dat'), 'rb') as committed:
    if generator.encode(generator.COMMANDS) != committed.read():
        failures.append('examples/install.dat differs from what make-install-dat.py writes')

# Characters above 0x7F that Windows-1252 has: one byte each.
written = generator.encode([('TEXT', 'Caf\u00e9 \u2013 \u20ac5')])
if written != b'\x16TEXT:Caf\xe9 \x96 \x805\r\n':
    failures.append(f'Windows-1252 text written as {written!r}')

try:
    generator.encode([('COMPANY NAME', 'Acme'), ('TEXT', 'next \u2192')])
    failures.append('a character outside Windows-1252 was written')
except ValueError as error:
    if not str(error).startswith("line 2 (TEXT): '\u2192' (U+2192) has no Windows-1252 code"):
        failures.append(f'the error says: {error}')

for failure in failures:
    print('FAIL:', failure)
sys.exit(1 if failures else 0)
