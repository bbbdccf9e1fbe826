"""Where the real Web of Science sample exports are, for the sample tests and the tools: the folder
named by the environment variable ARCVANE_SAMPLES, else ../shared/wos-samples beside the source
folder. Import it after putting this folder on sys.path.
"""
import os

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The exit status of a test that did not run (CTest shows it as skipped).
SKIP = 77


def samples_dir():
    """The samples folder (it need not exist)."""
    return os.environ.get("ARCVANE_SAMPLES") or os.path.join(SOURCE, "..", "shared", "wos-samples")


def sample_exports():
    """The paths of the sample exports (the folder's .txt files) in name order; none when the folder
    is missing."""
    folder = samples_dir()
    if not os.path.isdir(folder):
        return []
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".txt"))


def tab_samples_dir():
    """The folder of the real tab-delimited exports (it need not exist): the one named by the
    environment variable ARCVANE_TAB_SAMPLES, else ../shared/wos-tab-samples beside the source folder."""
    return os.environ.get("ARCVANE_TAB_SAMPLES") or os.path.join(SOURCE, "..", "shared", "wos-tab-samples")
