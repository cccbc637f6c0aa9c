"""`gridkey store add-account --pictures`: the files of a folder, in name
order, become the grid's cells as the Base64 of their bytes; the service
hands them out with images_req and signs in with them as with any cells; a
folder that does not hold exactly the grid's pictures is refused with no
change."""

import base64
import io
import json
import shutil

import pytest
from PIL import Image

import protocol
from reference import store
from conftest import files_under
from signed_in import sign_in, start_module_service
from test_store_tool import gridkey, succeed

GRID = 3
PICKS = [8, 0, 4]
# The byte order of the names, not their numbers, is the cell order.
NAMES = ["a10.png", "a9.jpg", "b.gif", "c.webp", "d.png", "e.jpeg", "f.gif", "g.webp", "h.png"]
FORMATS = {"png": "PNG", "jpg": "JPEG", "jpeg": "JPEG", "gif": "GIF", "webp": "WEBP"}


def picture(index, name):
    out = io.BytesIO()
    Image.new("RGB", (24, 24), (index * 28, 255 - index * 20, 90)).save(out, FORMATS[name.rsplit(".", 1)[1]])
    return out.getvalue()


def write_pictures(folder, names=NAMES):
    folder.mkdir()
    for index, name in enumerate(names):
        (folder / name).write_bytes(picture(index, name))
    return folder


@pytest.fixture(scope="module")
def pictured(tmp_path_factory):
    """(root, pictures folder) with account "pics" made from the pictures."""
    base = tmp_path_factory.mktemp("pictures")
    root = str(base / "root")
    succeed("init", root)
    folder = write_pictures(base / "grid")
    succeed("add-account", root, "pics", "--grid", GRID, "--pictures", folder, "--folder", "device",
            stdin=",".join(map(str, PICKS)) + "\n")
    return root, folder


def test_pictures_are_the_cells_the_service_hands_out_and_signs_in_with(tmp_path_factory, pictured):
    root, folder = pictured
    expected = [base64.b64encode((folder / name).read_bytes()).decode() for name in sorted(NAMES)]
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    try:
        client = protocol.Client()
        answer = json.loads(client.call("images_req", "pics"))
        assert answer["matrix_size"] == GRID and answer["matrix"]["base64Grid"] == expected
        assert sign_in(client, "pics", [4, 8, 0], folder="device") == store.sign_in(root, "pics", PICKS)
        assert client.call("login_check") == "true"
        assert sign_in(client, "pics", [4, 8, 1], folder="device") == "incorrect"
    finally:
        service.close()


def too_large(folder):
    (folder / "a10.png").write_bytes(picture(0, "a10.png") + bytes(256 * 1024))


def not_an_image(folder):
    (folder / "b.gif").write_text("GIF? no, text")


def subfolder(folder):
    (folder / "h.png").unlink()
    (folder / "h.png").mkdir()


def duplicate(folder):
    (folder / "h.png").write_bytes((folder / "d.png").read_bytes())


@pytest.mark.parametrize("spoil, message", [
    (lambda folder: (folder / "h.png").unlink(), "holds 8 entries; a 3 x 3 grid needs exactly 9 pictures"),
    (lambda folder: (folder / "i.png").write_bytes(picture(9, "i.png")), "holds 10 entries"),
    (too_large, "a10.png is larger than 256 KiB"),
    (not_an_image, "b.gif is not a PNG, JPEG, GIF or WebP image"),
    (subfolder, "h.png is not a regular file"),
    (duplicate, "d.png and h.png are the same picture"),
    (shutil.rmtree, "is not a folder"),
], ids=["one missing", "one too many", "too large", "not an image", "a subfolder", "twice the same", "no folder"])
def test_a_folder_that_is_not_the_grid_is_refused_with_no_change(tmp_path, pictured, spoil, message):
    root, _ = pictured
    folder = write_pictures(tmp_path / "grid")
    spoil(folder)
    before = files_under(root, folder)
    done = gridkey("add-account", root, "fresh", "--grid", GRID, "--pictures", folder, stdin="0,1\n")
    assert done.returncode == 1
    assert message in done.stderr and len(done.stderr.strip().splitlines()) == 1, done.stderr
    assert files_under(root, folder) == before
