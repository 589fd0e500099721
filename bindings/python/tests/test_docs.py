"""docs/python.md against the package: every public name documented with its exact signature, no
section for a name that does not exist, an example for every function and method, and every
example run (after the page's setup block, each in a fresh namespace, in a scratch folder)."""
import ast
import inspect
import os
import re

import pytest

import veskar
from conftest import REPO

PAGE = (REPO / "docs" / "python.md").read_text(encoding="utf-8")
HEADING = re.compile(r"^### `([\w.]+)(?:\((.*)\))?`$", re.M)
BLOCK = re.compile(r"^```python( setup)?\n(.*?)^```$", re.M | re.S)
OPTIONAL = {"numpy", "PIL", "cv2"}


def sections():
    """{name: (parameter text or None, body)} of every ### section."""
    found = {}
    heads = list(HEADING.finditer(PAGE))
    for i, head in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else len(PAGE)
        body = PAGE[head.end():end].split("\n## ", 1)[0]
        assert head.group(1) not in found, f"{head.group(1)} documented twice"
        found[head.group(1)] = (head.group(2), body)
    return found


SECTIONS = sections()


def public_api():
    """{documented name: the object}: the package's __all__ and the members its classes define."""
    api = {f"veskar.{name}": getattr(veskar, name) for name in veskar.__all__}
    for cls in (veskar.Library, veskar.Snapshot, veskar.Rect):
        for name, member in vars(cls).items():
            if not name.startswith("_") and (callable(member) or isinstance(member, property)):
                api[f"{cls.__name__}.{name}"] = member
    return api


API = public_api()


def test_every_public_name_has_a_section_and_every_section_a_name():
    assert sorted(set(API) - set(SECTIONS)) == [], "undocumented"
    assert sorted(set(SECTIONS) - set(API)) == [], "documented but not in the package"


def documented_parameters(text):
    """'a, b=1, c=(0, 0)' -> [('a', None), ('b', 1), ('c', (0, 0))], defaults evaluated in veskar's namespace."""
    call = ast.parse(f"f({text})", mode="eval").body
    params = []
    for arg in call.args:
        assert isinstance(arg, ast.Name), f"{text!r}: a parameter without default must be a name"
        params.append((arg.id, inspect.Parameter.empty))
    for keyword in call.keywords:
        params.append((keyword.arg, eval(compile(ast.Expression(keyword.value), "<doc>", "eval"), vars(veskar))))
    return params


@pytest.mark.parametrize("name", sorted(n for n in API if inspect.isfunction(API[n])))
def test_signatures_are_exact(name):
    text, body = SECTIONS[name]
    assert text is not None, f"{name} is a function: its heading needs its parameters"
    actual = [(p.name, p.default) for p in inspect.signature(API[name]).parameters.values() if p.name != "self"]
    assert documented_parameters(text) == actual
    assert BLOCK.search(body), f"{name} has no example"


def test_properties_and_attributes_have_no_parameters():
    for name, (text, _) in SECTIONS.items():
        if not inspect.isfunction(API.get(name)):
            assert text is None, f"{name} is not a function"


SETUP = next(m.group(2) for m in BLOCK.finditer(PAGE) if m.group(1))
EXAMPLES = [(PAGE.count("\n", 0, m.start()) + 1, m.group(2)) for m in BLOCK.finditer(PAGE) if not m.group(1)]


@pytest.mark.parametrize("line, code", EXAMPLES, ids=[f"line{line}" for line, _ in EXAMPLES])
def test_every_example_runs(vx, tmp_path, line, code):
    os.chdir(tmp_path)
    namespace = {}
    exec(compile(SETUP, "docs/python.md setup", "exec"), namespace)
    try:
        with namespace["vx"]:  # what an example changes is given back for the next test
            exec(compile(code, f"docs/python.md:{line}", "exec"), namespace)
    except ImportError as error:
        if error.name and error.name.split(".")[0] in OPTIONAL:
            pytest.skip(f"needs {error.name}")
        raise


def apt_list(text, where):
    """The packages of the one `sudo apt-get install` command in `text` (continued lines included)."""
    commands = re.findall(r"sudo apt-get install ((?:[^\n]*\\\n)*[^\n]*)", text)
    assert len(commands) == 1, f"{where}: one apt-get install command"
    return set(commands[0].replace("\\\n", " ").split())


def test_the_install_lists_are_the_one_the_scripts_install():
    shared = (REPO / "scripts" / "lib" / "common.sh").read_text(encoding="utf-8")
    listed = re.search(r"^VX_PYTHON_USER_PACKAGES=\(([^)]*)\)", shared, re.M)
    assert listed, "VX_PYTHON_USER_PACKAGES in scripts/lib/common.sh"
    wanted = set(listed.group(1).split())
    assert apt_list(PAGE, "docs/python.md") == wanted
    assert apt_list((REPO / "README.md").read_text(encoding="utf-8"), "README.md") == wanted
    assert '"${VX_PYTHON_USER_PACKAGES[@]}"' in (REPO / "scripts" / "test.sh").read_text(encoding="utf-8")
    # Debian's Python by its full path: another python3's venv cannot see Debian's packages.
    assert "/usr/bin/python3 -m venv" in PAGE
