[playlist]
NumberOfEntries=1
File1=http://127.0.0.1/stream/flumora-radio-1
Title1=Flumora Radio 1 (demo)
Length1=-1
Version=2
