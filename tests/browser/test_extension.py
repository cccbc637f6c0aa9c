"""The test extension, written from the protocol with WebCrypto only, signs in
and uses the service from a real Chromium, once with host permissions for the
service and once without; each answer is checked against the Python
reference."""

import json
import re

import pytest

from browser_kit import (ACCOUNT, EXTENSION_DIR, GRID, LoopbackSite, browser, demo, load_extension,  # noqa: F401
                         open_ready, service)
from reference import derive, store
from reference.common import json_text
from signed_in import match_entries


@pytest.fixture(scope="module")
def recorder():
    """Stands where the service is, for the headers each variant sends."""
    served = LoopbackSite(EXTENSION_DIR)
    yield served
    served.close()


def password_answer(record, hash_two):
    password = derive.site_password(derive.derivation_params(record), hash_two)
    return json_text({"email": record.get("email"), "password": password, "phone": record.get("phone"),
                      "username": record.get("username")})


class ExtensionPage:
    def __init__(self, page):
        self.page = page

    def call(self, header, body=None):
        """The opened answer text; fails the test on any other outcome."""
        arguments = json.dumps(header) if body is None else f"{json.dumps(header)}, {json.dumps(body)}"
        answer = self.page.evaluate(f"gridkey.call({arguments})")
        assert answer["status"] == 200, f"{header}: {answer}"
        return answer["text"]


@pytest.mark.parametrize("host_permissions", [True, False], ids=["host permissions", "no host permissions"])
def test_extension_signs_in_finds_sites_and_derives_passwords(browser, service, demo, recorder, tmp_path,
                                                               host_permissions):
    root, account = demo
    granted = [f"http://127.0.0.1:{port}/*" for port in (7705, recorder.port)] if host_permissions else []
    extension_id = load_extension(browser, tmp_path / "extension", granted)
    page = open_ready(browser, f"chrome-extension://{extension_id}/client.html", "gridkey")
    extension = ExtensionPage(page)

    # What this variant sends, seen by a server on another port.
    assert page.evaluate(f"gridkey.fetchStatus('{recorder.origin}/manifest.json')") == 200
    sent = recorder.seen[-1].headers
    assert sent["sec-fetch-mode"] == "cors"
    if host_permissions:
        assert "origin" not in sent and sent["sec-fetch-site"] == "none", sent
    else:
        assert sent["origin"] == f"chrome-extension://{extension_id}", sent

    assert extension.call("login_check") == "false"
    matrix = store.read_json_file(store.settings_dir(root, ACCOUNT) + f"{GRID}matrix.json")
    assert extension.call("images_req", ACCOUNT) == json_text({"matrix": matrix, "matrix_size": GRID})
    assert extension.call("login_gen", account.login_body) == account.result_text
    assert extension.call("login_check") == "true"

    shops = [site for site in account.data if re.search("shop", site["url"])]
    assert len(shops) == 2
    assert extension.call("find_login", "shop") == match_entries(shops)
    assert extension.call("find_login", "^https://caf") == match_entries(account.data[1:2])
    assert extension.call("find_login", "nowhere") == "no_sites"
    for record in account.data:
        assert extension.call("password_gen", record["uid"]) == password_answer(record, account.secrets.hash_two)

    assert extension.call("logout") == "logged_out"
    assert extension.call("login_check") == "false"
    page.close()
