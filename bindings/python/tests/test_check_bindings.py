"""tests/check_bindings.py catches the faults a hand-edited declaration can have."""
import importlib.util
import pathlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[3]
loader_info = importlib.util.spec_from_file_location("check_bindings", REPO / "tests" / "check_bindings.py")
check = importlib.util.module_from_spec(loader_info)
loader_info.loader.exec_module(check)

LINES, EXPORTS = check.read_list(REPO / "src" / "exports" / "exports.txt")
AUTOIT = (REPO / "bindings" / "autoit" / "Veskar.au3").read_text()
AHK = (REPO / "bindings" / "autohotkey" / "Veskar.ahk").read_text()


def errors_of(function, *args):
    errors = []
    function(EXPORTS, *args, errors)
    return errors


def test_the_bindings_pass():
    assert errors_of(check.check_autoit, AUTOIT) == []
    assert errors_of(check.check_ahk, AHK) == []


@pytest.mark.parametrize(
    "old, new, complaint",
    [
        ('"int*", $iX, "int*", $iY, "int", $iColor', '"int", $iX, "int*", $iY, "int", $iColor', "passes X as \"int\""),
        ('"byte", $bStrict)\n', '"int", $bStrict)\n', "passes bStrict"),
        ('"byte", "VxSetPixel"', '"int", "VxSetPixel"', "reads the result"),
        ('"hwnd", $hWnd, "byte"', '"int", $hWnd, "byte"', "passes hWnd"),
        ("$iNbPixel = $aRet[2]\n", "$iNbPixel = $aRet[3]\n", "does not copy $iNbPixel back"),
        ("ByRef $iLeft,", "$iLeft,", "should be ByRef"),
        ('"int", $iRight, "int", $iBottom, "int", $iNoSnapShot)', '"int", $iBottom, "int", $iRight, "int", $iNoSnapShot)',
         "in the place of right"),
        ('"str", "VxVersion"', '"ptr", "VxVersion"', "reads the result"),
        ("Func _Veskar_StopGDIplus()", "Func _Veskar_StopGdiplus()", "no wrapper _Veskar_StopGDIplus"),
    ],
)
def test_autoit_faults_are_caught(old, new, complaint):
    assert AUTOIT.count(old) >= 1
    assert any(complaint in e for e in errors_of(check.check_autoit, AUTOIT.replace(old, new, 1)))


@pytest.mark.parametrize(
    "old, new, complaint",
    [
        ('"Int*", &X, "Int*", &Y, "Int", Color', '"Int*", X, "Int*", &Y, "Int", Color', "expected &X"),
        ('"UChar", bStrict, "UChar")', '"Int", bStrict, "UChar")', "passes bStrict"),
        ('"Int", Snap, "UChar")', '"Int", Snap, "Int")', "reads the result"),
        ('"Veskar\\DebugTrace", "AStr"', '"Veskar\\DebugTrace", "Str"', "passes text"),
        ('"Veskar\\ResetColors")', '"Veskar\\ResetColors", "Int")', "void export"),
        ('"Veskar\\GetLastErrorMsg", "AStr")', '"Veskar\\GetLastErrorMsg")', "no result type"),
        ("Veskar_GetRawData(NoSnapShot, &pSize)", "Veskar_GetRawData(NoSnapShot, pSize)", "should be a &reference"),
    ],
)
def test_autohotkey_faults_are_caught(old, new, complaint):
    assert AHK.count(old) >= 1
    assert any(complaint in e for e in errors_of(check.check_ahk, AHK.replace(old, new, 1)))


def test_python_faults_are_caught(tmp_path):
    source = (REPO / "bindings" / "python" / "veskar" / "_exports.py").read_text()
    for old, new, complaint in [
        ('_e("VxSetPixel", BOOL,', '_e("VxSetPixel", INT,', "VxSetPixel returns"),
        ('("hWnd", HWND), ("bClientOnly", BOOL)', '("hWnd", INT), ("bClientOnly", BOOL)', "SetHWnd(hWnd)"),
        ('("pSize", INT_PTR)', '("size", INT_PTR)', "GetRawData arguments"),
    ]:
        path = tmp_path / "_exports.py"
        path.write_text(source.replace(old, new, 1))
        errors = []
        check.check_python(EXPORTS, path, errors)
        assert any(complaint in e for e in errors), (old, errors)
