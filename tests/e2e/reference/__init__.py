"""Independent reference of the storage-root files and the secret derivations, for end-to-end tests.

Written without the service's code, so that a fault shared by the service's
writer and reader cannot hide. Typical use from a test in tests/e2e:

    from reference import store, derive
    demo = store.make_demo_account(root, "acct1", 8, cells, sites)
    # login_gen with demo.login_body must answer demo.result_text
    password = derive.site_password(derive.derivation_params(demo.data[0]), demo.secrets.hash_two)

Faults for which the service abandons a request raise common.Abandoned.
"""
