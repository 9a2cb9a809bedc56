"""The type stubs (__init__.pyi) say what the package has: every public
name, every function's parameters in order with their keywords, every
member of Engine and Conversion; and py.typed marks the package as typed."""

import ast
import inspect
import os

import travok

PACKAGE = os.path.dirname(travok.__file__)


def stub():
    with open(os.path.join(PACKAGE, "__init__.pyi")) as f:
        return ast.parse(f.read())


def parameters(node):
    a = node.args
    names = [p.arg for p in a.posonlyargs + a.args]
    names += ["*"] + [p.arg for p in a.kwonlyargs] if a.kwonlyargs else []
    return [n for n in names if n != "self"]


def real_parameters(f):
    names, star = [], False
    for p in inspect.signature(f).parameters.values():
        if p.kind == p.KEYWORD_ONLY and not star:
            names.append("*")
            star = True
        if p.kind not in (p.VAR_KEYWORD, p.VAR_POSITIONAL) and p.name != "self":
            names.append(p.name)
    return names


def test_marked_as_typed():
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))


def test_every_public_name_in_the_stubs():
    defined = {n.name for n in stub().body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert set(travok.__all__) <= defined, set(travok.__all__) - defined


def test_functions_take_what_the_stubs_say():
    for node in stub().body:
        if isinstance(node, ast.FunctionDef):
            assert parameters(node) == real_parameters(getattr(travok, node.name)), node.name
        if isinstance(node, ast.ClassDef) and node.name in ("Engine", "Conversion", "Design",
                                                         "Channel", "Cycle"):
            cls = getattr(travok, node.name)
            for member in node.body:
                name = getattr(member, "name", None) or getattr(
                    getattr(member, "target", None), "id", None)
                if name and name != "__init__":
                    assert hasattr(cls, name) or name in getattr(cls, "__slots__", ()), name
                if isinstance(member, ast.FunctionDef) and name == "digitize":
                    assert parameters(member) == real_parameters(cls.digitize)


def test_reasons_and_codes_in_the_stubs():
    for node in stub().body:
        if isinstance(node, ast.ClassDef) and node.name in ("Code", "Reason"):
            values = {t.targets[0].id: ast.literal_eval(t.value) for t in node.body
                      if isinstance(t, ast.Assign)}
            assert values == {m.name: int(m) for m in getattr(travok, node.name)}
