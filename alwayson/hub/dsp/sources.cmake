# (filled as the parts land)
