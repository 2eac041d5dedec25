#!/usr/bin/env python3
"""Checks that no folder of src/ includes a folder on a higher floor.

The floors, lowest first:
  1 platform/
  2 the engines: app/ (not gui), lists/, convert/, pdf/, optimizer/, rename/,
    bates/, automator/, settings/, run/, pagehelper/, tools/
  3 ui/shared/, ui/tabbar/
  4 lists/gui/, and the store, profile and keyring parts of settings/gui/
  5 each feature's gui/ (pages, list controllers, screens)
  6 ui/mainwindow/
  7 app/gui/ and main.cpp
An include may point sideways or down, never up. A file in a folder that has
no floor here fails the check too, so that a new folder is given one.

  scripts/include-floors.py SRC_DIR [--graph]
Prints every upward include and exits 1 when there is one; --graph also
prints the folder graph.
"""
import os
import re
import sys

ENGINES = {'app', 'lists', 'convert', 'pdf', 'optimizer', 'rename', 'bates', 'automator', 'settings',
           'run', 'pagehelper', 'tools'}
# settings/gui files that sit below the pages: the store, profiles, keyring.
SETTINGS_GUI_LOW = ('settingsstore', 'profilecommands', 'passwordkeeper', 'controlaccess')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor(path):
    """(floor, folder name) of a file given relative to src/; floor None when it has none."""
    parts = path.split('/')
    folder = '/'.join(parts[:-1])
    name = parts[-1]
    if path == 'main.cpp' or folder == 'app/gui':
        return 7, folder or 'main'
    if folder == 'ui/mainwindow':
        return 6, folder
    if folder == 'settings/gui':
        if name.startswith(SETTINGS_GUI_LOW):
            return 4, 'settings/gui (store)'
        return 5, folder
    if folder == 'lists/gui':
        return 4, folder
    if folder in ('ui/shared', 'ui/tabbar'):
        return 3, folder
    if len(parts) >= 3 and parts[1] == 'gui' and parts[0] in ENGINES:
        return 5, folder
    if parts[0] == 'platform':
        return 1, folder
    if parts[0] in ENGINES and len(parts) >= 2:
        return 2, folder
    return None, folder


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[1]
    graph = {}
    problems = []
    for base, _, files in os.walk(root):
        for file in sorted(files):
            if not file.endswith(('.cpp', '.h')):
                continue
            path = os.path.relpath(os.path.join(base, file), root).replace(os.sep, '/')
            level, folder = floor(path)
            if level is None:
                problems.append(f'{path}: its folder has no floor')
                continue
            with open(os.path.join(base, file), encoding='utf-8', errors='replace') as text:
                for line in text:
                    match = INCLUDE.match(line)
                    if not match or not os.path.isfile(os.path.join(root, match.group(1))):
                        continue
                    target = match.group(1)
                    target_level, target_folder = floor(target)
                    if target_folder != folder:
                        graph.setdefault(folder, set()).add(target_folder)
                    if target_level is not None and target_level > level:
                        problems.append(f'{path} -> {target} (floor {level} -> {target_level})')
    if '--graph' in argv:
        for folder in sorted(graph):
            print(f'{folder} -> {", ".join(sorted(graph[folder]))}')
    for problem in sorted(problems):
        print(problem)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
