import tavik


def test_module_imports_with_empty_doc():
    assert tavik.__doc__ == ""
    assert isinstance(tavik.__all__, list)
