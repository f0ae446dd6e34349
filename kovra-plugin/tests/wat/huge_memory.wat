(module (memory 9000))
