"""Independent reference of the storage-root files and the secret derivations, for end-to-end tests."""
