[playlist]
NumberOfEntries=1
File1={origin}/stream/flumora-radio-1
Title1=Flumora Radio 1 (demo)
Length1=-1
Version=2
