# Zips a drawn skin folder into a skin archive, every entry deflated.
# (python3 -m zipfile -c would store them.)
#   zip_skin.py <folder> <archive>
import os
import sys
import zipfile

folder, archive = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(archive), exist_ok=True)
with zipfile.ZipFile(archive + ".part", "w", compression=zipfile.ZIP_DEFLATED) as z:
    for base, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            path = os.path.join(base, name)
            z.write(path, os.path.relpath(path, folder).replace(os.sep, "/"))
os.replace(archive + ".part", archive)
