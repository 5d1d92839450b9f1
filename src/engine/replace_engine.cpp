namespace kestrawin {}
