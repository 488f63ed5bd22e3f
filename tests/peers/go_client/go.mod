module seclayer.test/goclient

go 1.19
