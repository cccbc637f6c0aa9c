"""Shared by the sign-in, site and demo tests: one service for a whole test
module, random cell strings, and site lists resealed under known secrets so a
test can change a stored list without another slow reference derivation."""

import contextlib
import json
import os
import random
import shutil
from pathlib import Path

import conftest
import protocol
from reference import store
from reference.common import json_text

BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def cells(count, length, seed):
    rng = random.Random(seed)
    return ["".join(rng.choice(BASE64) for _ in range(length)) for _ in range(count)]


def start_module_service(cwd, root, env=None):
    """The service in `cwd`, with ./path.txt already naming `root` (as a sync would).
    Retries when another run takes the port between the look and the bind."""
    os.makedirs(cwd, exist_ok=True)
    with open(os.path.join(cwd, "path.txt"), "w", encoding="utf-8") as f:
        f.write(str(root))
    for _ in range(5):
        conftest.wait_until_port_free()
        service = conftest.Service(cwd, env)
        try:
            return service.wait_ready()
        except conftest.ServiceEnded as ended:
            service.close()
            if ended.status != 1:
                raise
    raise AssertionError("127.0.0.1:7705 kept being taken by another process")


def start_with_drives(tmp_path_factory, root, drives):
    """The module's service with a fake lsblk first on PATH that lists `drives`
    ((removable, mount point) pairs). Under Wine each removable drive with a
    mount point is a removable drive letter instead, from E: on, until the
    service is closed."""
    if conftest.UNDER_WINE:
        return start_with_wine_drives(tmp_path_factory, root, drives)
    bin_dir = str(tmp_path_factory.mktemp("bin"))
    store.write_fake_lsblk(bin_dir, drives)
    return start_module_service(tmp_path_factory.mktemp("cwd"), root,
                                {"PATH": bin_dir + os.pathsep + os.environ["PATH"]})


def start_with_wine_drives(tmp_path_factory, root, drives):
    session = conftest.wine_session()
    letters = iter("efghijklmnop")
    inserted = contextlib.ExitStack()
    for removable, mount_point in drives:
        if removable and mount_point:
            inserted.enter_context(session.removable_drive(next(letters), Path(mount_point)))
    try:
        service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    except BaseException:
        inserted.close()
        raise
    service.after_close(inserted.close)
    return service


def signed_out_client():
    client = protocol.Client()
    assert client.call("logout") == "logged_out"
    return client


def site(uid, url, salt, complexity, length, **extra):
    """A site record with the members a site list stores; an `extra` of None leaves that member out."""
    record = {"uid": uid, "url": url, "email": uid + "@example.org", "phone": "+1-" + uid,
              "username": "user-" + uid, "salt": salt, "complexity": complexity, "passLength": length}
    record.update(extra)
    return {k: v for k, v in record.items() if v is not None}


def copy_account(root, source_id, target_id):
    """Same profile, matrix and list: the same cells sign in with the same secrets."""
    shutil.copytree(store.account_dir(root, source_id), store.account_dir(root, target_id))


def write_site_list(root, account_id, secrets, sites, extension_ver, *, outer_iv="resealed-list-iv"):
    """Replaces the account's stored list and version; returns the list as a sign-in opens it."""
    settings = store.settings_dir(root, account_id)
    profile = store.read_json_file(settings + "profile.json")
    sealed = [store.seal_site(site, secrets.hash_one) for site in sites]
    credentials, outer = store.seal_site_list({"passwords": sealed}, secrets.hash_three, outer_iv)
    profile.update(outer, extensionVer=extension_ver)
    store.write_credentials(root, account_id, credentials)
    store.write_profile(root, account_id, profile)
    return store.opened_sites(sites)


def match_entries(sites):
    """The find_login answer for these opened records, in list order."""
    return json_text([{k: s[k] for k in ("email", "phone", "uid", "username")} for s in sites])


def sign_in(client, account_id, picks, folder="vault"):
    """images_req then login_gen; returns the login_gen answer."""
    assert client.call("images_req", account_id) not in (None, "AccountNotSet")
    return client.call("login_gen", {"data": {"folder": folder, "pass": list(picks)}})


def loads(text):
    return json.loads(text) if text is not None else None


__all__ = ["cells", "site", "start_module_service", "start_with_drives", "signed_out_client", "copy_account", "write_site_list", "match_entries", "sign_in",
           "loads", "protocol", "store"]
