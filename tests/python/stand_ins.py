"""Objects that convert the way numbers do, for the argument-conversion tests."""


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


class Floaty:
    def __float__(self):
        return 2.5
