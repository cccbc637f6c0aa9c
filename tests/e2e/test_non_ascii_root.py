"""A storage root whose path is not ASCII: path.txt holds it as UTF-8, and the
service opens every file below it (index, profile, matrix, credentials) by
that name, on Linux and through the wide-character calls on Windows."""

import pytest

from signed_in import cells, sign_in, signed_out_client, start_module_service, store

SITES = [{"uid": "n1", "url": "https://ünïcode.example", "email": "n@example.org", "phone": "+400",
          "username": "nöel"}]


@pytest.fixture(scope="module")
def signed_in_account(tmp_path_factory):
    root = tmp_path_factory.mktemp("root") / "Schlüssel Ω 鍵"
    demo = store.make_demo_account(str(root), "acct", 2, cells(4, 120, seed=31), SITES)
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield demo
    service.close()


def test_the_root_is_read_by_its_utf8_name(signed_in_account):
    demo = signed_in_account
    client = signed_out_client()
    assert client.call("sync_status") == "SyncStatusSuccess"
    assert sign_in(client, demo.account_id, demo.picks) == demo.result_text
    assert client.call("find_login", "example") is not None
