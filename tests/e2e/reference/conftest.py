# Lets `from reference import store, derive` work whatever pytest picks as the import root.
import os
import sys

E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if E2E_DIR not in sys.path:
    sys.path.insert(0, E2E_DIR)
