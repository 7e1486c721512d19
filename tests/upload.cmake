# Tests of src/upload.
